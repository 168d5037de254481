#include "engines/parakeet/engine/DecodeTokens.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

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

}  // namespace

std::string clean_token_text(const std::string& concatenated) {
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
