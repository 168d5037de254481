/*
 * Prepares the custom words once per call, then walks the text's words from left to right. At each
 * position a window of words becomes one candidate, which is scored against the prepared words; a
 * hit emits one replacement piece for the whole window, a miss emits the single word untouched.
 * Prepared entries point into the caller's list of custom words, so they must not outlive the
 * call.
 */
#include "text/CustomWordCorrection.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "text/Levenshtein.h"
#include "text/Soundex.h"
#include "text/Unicode.h"
#include "text/Words.h"

namespace parlet::text {

namespace {

constexpr size_t kMaxCandidateBytes = 50;
constexpr double kSoundexFactor = 0.3;

struct PreparedWord {
  const std::string* spelling;  // as configured: what goes into the text
  std::string key;              // lower-cased, blanks removed: what is compared
  std::u32string phonetic;
};

std::vector<PreparedWord> prepare(const std::vector<std::string>& custom_words) {
  std::vector<PreparedWord> prepared;
  prepared.reserve(custom_words.size());
  for (const std::string& word : custom_words) {
    std::string key = to_lower(word);
    std::erase(key, ' ');
    if (key.empty()) continue;  // an empty word can never match
    std::u32string phonetic = soundex(key);
    prepared.push_back({&word, std::move(key), std::move(phonetic)});
  }
  return prepared;
}

const PreparedWord* best_match(const std::string& candidate, const std::vector<PreparedWord>& words,
                               double threshold) {
  std::optional<std::u32string> candidate_phonetic;  // only once some word is close enough in length
  double best_score = std::numeric_limits<double>::max();
  const PreparedWord* best = nullptr;
  const double a = static_cast<double>(candidate.size());
  for (const PreparedWord& word : words) {
    const double b = static_cast<double>(word.key.size());
    const double longest = std::max(a, b);
    // With 6 and 9 bytes the limit is 9 / 4 = 2.25, so a difference of 3 is skipped before the
    // costlier distance is computed. Keys are never empty, hence `longest` is above zero and the
    // division below is defined.
    if (std::abs(a - b) > std::max(longest / 4.0, 2.0)) continue;
    // For "opnai" against "openai" the distance is 1, giving 1 / 6 = 0.167; both have the code
    // "o150", which lowers the score to 0.05.
    double score = static_cast<double>(levenshtein(candidate, word.key)) / longest;
    if (!candidate_phonetic) candidate_phonetic = soundex(candidate);
    if (*candidate_phonetic == word.phonetic) score *= kSoundexFactor;
    // Both comparisons are strict: a threshold of 0 rejects even an exact match, and an equal
    // score does not displace the earlier word.
    if (score < threshold && score < best_score) {
      best_score = score;
      best = &word;
    }
  }
  return best;
}

bool all_upper_case(std::string_view word) {
  size_t pos = 0;
  while (pos < word.size())
    if (!is_upper_case(next_code_point(word, pos))) return false;
  return !word.empty();
}

std::string adjust_case(std::string_view first_window_word, const std::string& spelling) {
  if (all_upper_case(first_window_word)) return to_upper(spelling);
  size_t pos = 0;
  if (first_window_word.empty() || !is_upper_case(next_code_point(first_window_word, pos)) || spelling.empty())
    return spelling;
  size_t first_end = 0;
  next_code_point(spelling, first_end);
  const std::string first_upper = to_upper(std::string_view(spelling).substr(0, first_end));
  // Only the first character of the mapping ("ß" maps to "SS", of which "S" is taken).
  size_t mapped_end = 0;
  next_code_point(first_upper, mapped_end);
  return first_upper.substr(0, mapped_end) + spelling.substr(first_end);
}

}  // namespace

std::string correct_custom_words(std::string_view text, const std::vector<std::string>& custom_words,
                                 double threshold) {
  const std::vector<PreparedWord> prepared = prepare(custom_words);
  const std::vector<std::string_view> words = split_words(text);
  std::vector<std::string> pieces;
  pieces.reserve(words.size());

  size_t p = 0;
  std::string candidate;
  while (p < words.size()) {
    bool replaced = false;
    // The widest window goes first, otherwise a match on a single word could use up the start of a
    // longer group. Windows that would run past the last word are skipped.
    for (size_t width : {size_t{3}, size_t{2}, size_t{1}}) {
      if (p + width > words.size()) continue;
      candidate.clear();
      for (size_t i = p; i < p + width; ++i) candidate += to_lower(strip_punctuation(words[i]));
      if (candidate.empty() || candidate.size() > kMaxCandidateBytes) continue;
      const PreparedWord* match = best_match(candidate, prepared, threshold);
      if (match == nullptr) continue;
      // Leading punctuation comes from the window's first word and trailing punctuation from its
      // last; any between them is dropped. A last word that is all punctuation is kept whole, so
      // "openai !" becomes "OpenAI!" for the custom word "OpenAI".
      std::string piece(split_punctuation(words[p]).leading);
      piece += adjust_case(words[p], *match->spelling);
      piece += split_punctuation(words[p + width - 1]).trailing;
      pieces.push_back(std::move(piece));
      // Replaced words are stepped over together and so never join a later window.
      p += width;
      replaced = true;
      break;
    }
    if (!replaced) {
      pieces.emplace_back(words[p]);
      ++p;
    }
  }

  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out += pieces[i];
  }
  return out;
}

}  // namespace parlet::text
