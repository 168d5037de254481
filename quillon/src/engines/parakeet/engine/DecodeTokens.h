#pragma once
// Conversion of emitted token ids to text and times, shared by greedy decoding and beam search.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::parakeet {

// Duration of one encoder frame in seconds: token start = frame index * kFrameSeconds (single precision).
inline constexpr float kFrameSeconds = 0.08f;
// End of the last token = its start + kLastTokenTail.
inline constexpr float kLastTokenTail = 0.05f;

struct DecodeResult {
  std::string text;                      // cleaned concatenation of the token texts
  std::vector<float> times;              // one start time (s) per emitted id
  std::vector<std::string> token_texts;  // vocab text of each emitted id inside the vocabulary
};

// ids and frames have one entry per emitted token (frames.size() == ids.size(); extra entries of either are
// ignored for the text, `times` follows `frames`). Ids outside `vocab` contribute no text.
// The text is the concatenation with the pattern \A\s|\s\B|(\s)\b applied: leading white space dropped, white
// space before a non-word character or the end dropped, white space before a word character made one space.
DecodeResult decode_tokens(const std::vector<std::string>& vocab, std::span<const uint32_t> ids,
                           std::span<const uint64_t> frames);

// The clean-up step alone (exposed for tests).
std::string clean_token_text(const std::string& concatenated);
// The clean-up step through ICU's regular expression, for any text (clean_token_text takes a direct path for
// ASCII text with the same result). Exposed for tests.
std::string clean_token_text_unicode(const std::string& concatenated);

}  // namespace quillon::parakeet
