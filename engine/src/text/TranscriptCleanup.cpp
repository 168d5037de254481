#include "text/TranscriptCleanup.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

#include "text/CustomWordCorrection.h"
#include "text/Patterns.h"
#include "text/Unicode.h"
#include "text/Words.h"

namespace parlet::text {

namespace {

constexpr size_t kMaxStutterBytes = 2;
constexpr size_t kMinStutterRun = 3;

// Replaces every match of `pattern` in `text`. On an ICU failure (out of memory) the text is left as it was:
// the clean-up must not lose the transcript.
void replace_all(icu::UnicodeString& text, const icu::RegexPattern& pattern, const icu::UnicodeString& with) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(text, status));
  if (U_FAILURE(status) || !matcher) return;
  // The matcher reads `text` by reference, so the result is built in a separate string and
  // assigned only on success.
  icu::UnicodeString replaced = matcher->replaceAll(with, status);
  if (U_SUCCESS(status)) text = std::move(replaced);
}

bool is_short_letter_word(const std::string& lower) {
  // The limit counts bytes of the lower-cased word: "é" takes two and qualifies. The letter test
  // below excludes "i,", so "I, I, I" is left alone.
  if (lower.empty() || lower.size() > kMaxStutterBytes) return false;
  size_t pos = 0;
  while (pos < lower.size())
    if (!is_alphabetic(next_code_point(lower, pos))) return false;
  return true;
}

}  // namespace

std::string collapse_stutters(std::string_view text) {
  const std::vector<std::string_view> words = split_words(text);
  std::vector<std::string> lower;
  lower.reserve(words.size());
  for (std::string_view word : words) lower.push_back(to_lower(word));

  std::string out;
  size_t i = 0;
  while (i < words.size()) {
    size_t next = i + 1;
    if (is_short_letter_word(lower[i])) {
      size_t run_end = i + 1;
      while (run_end < words.size() && lower[run_end] == lower[i]) ++run_end;
      // A run that is too short advances by one word only, so the others are still copied in later
      // rounds.
      if (run_end - i >= kMinStutterRun) next = run_end;
    }
    if (!out.empty()) out.push_back(' ');
    // The original spelling is written, not the lower-cased one used for comparing: "We we WE"
    // gives "We".
    out += words[i];
    i = next;
  }
  return out;
}

std::string clean_transcript(std::string_view text, const std::vector<std::string>& custom_words,
                             double word_correction_threshold) {
  std::string corrected =
      custom_words.empty() ? std::string(text) : correct_custom_words(text, custom_words, word_correction_threshold);

  icu::UnicodeString working = icu::UnicodeString::fromUTF8(corrected);
  const icu::UnicodeString nothing;
  // Each pattern runs over the result of the one before it.
  for (const icu::RegexPattern* filler : filler_patterns()) replace_all(working, *filler, nothing);
  std::string without_fillers;
  working.toUTF8String(without_fillers);

  icu::UnicodeString collapsed = icu::UnicodeString::fromUTF8(collapse_stutters(without_fillers));
  replace_all(collapsed, multi_space_pattern(), icu::UnicodeString(u' '));
  std::string out;
  collapsed.toUTF8String(out);
  return std::string(trim(out));
}

}  // namespace parlet::text
