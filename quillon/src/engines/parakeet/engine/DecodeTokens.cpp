#include "engines/parakeet/engine/DecodeTokens.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

namespace quillon::parakeet {
namespace {

// Compiled once per process; matchers are made per call because they are not thread-safe.
const icu::RegexPattern* cleanup_pattern() {
  static const std::unique_ptr<icu::RegexPattern> pattern = [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parse_error;
    std::unique_ptr<icu::RegexPattern> p(
        icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(R"(\A\s|\s\B|(\s)\b)"), 0, parse_error, status));
    return U_SUCCESS(status) ? std::move(p) : nullptr;
  }();
  return pattern.get();
}

// The pattern's white space (\s: the White_Space property) and word characters
// (\w = [\p{Alphabetic}\p{M}\p{Nd}\p{Pc}\u200c\u200d]) restricted to ASCII. ASCII has no combining or
// format characters, which the word-boundary test would otherwise skip.
bool ascii_space(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool ascii_word(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::string clean_token_text(const std::string& concatenated) {
  // Every match of the pattern is one white-space character: at the very start it goes, before a word character
  // it becomes one space, anywhere else it goes. For ASCII text (the usual transcript) that is applied directly;
  // other text goes through ICU's Unicode classes.
  const auto is_ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (!std::all_of(concatenated.begin(), concatenated.end(), is_ascii)) return clean_token_text_unicode(concatenated);
  std::string out;
  out.reserve(concatenated.size());
  for (std::size_t i = 0; i < concatenated.size(); ++i) {
    const auto c = static_cast<unsigned char>(concatenated[i]);
    if (!ascii_space(c)) {
      out += static_cast<char>(c);
    } else if (i > 0 && i + 1 < concatenated.size() && ascii_word(static_cast<unsigned char>(concatenated[i + 1]))) {
      out += ' ';
    }
  }
  return out;
}

std::string clean_token_text_unicode(const std::string& concatenated) {
  const icu::RegexPattern* pattern = cleanup_pattern();
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(concatenated);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexMatcher> matcher(pattern ? pattern->matcher(input, status) : nullptr);
  if (!matcher || U_FAILURE(status)) return concatenated;  // only on allocation failure inside ICU

  icu::UnicodeString output;
  int32_t copied = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    output.append(input, copied, start - copied);
    if (matcher->start(1, status) >= 0) output.append(static_cast<UChar>(u' '));
    copied = end;
  }
  output.append(input, copied, input.length() - copied);
  std::string result;
  output.toUTF8String(result);
  return result;
}

DecodeResult decode_tokens(const std::vector<std::string>& vocab, std::span<const uint32_t> ids,
                           std::span<const uint64_t> frames) {
  DecodeResult result;
  result.token_texts.reserve(ids.size());
  std::string concatenated;
  for (uint32_t id : ids) {
    if (id < vocab.size()) {
      result.token_texts.push_back(vocab[id]);
      concatenated += vocab[id];
    }
  }
  result.text = clean_token_text(concatenated);
  result.times.reserve(frames.size());
  for (uint64_t frame : frames) result.times.push_back(static_cast<float>(frame) * kFrameSeconds);
  return result;
}

}  // namespace quillon::parakeet
