#pragma once
// Grouping of decoded tokens into words and sentence segments (Word and Segment timestamp granularities).

#include "engines/parakeet/engine/DecodeTokens.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::parakeet {

struct TimedTokenRecord {
  std::string text;
  float start = 0.0f;
  float end = 0.0f;
  bool blank = false;  // text is only white space
};

struct TimedWord {
  std::string text;
  std::vector<TimedTokenRecord> tokens;
  float start = 0.0f;
  float end = 0.0f;
};

struct TimedSegment {
  std::string text;
  std::vector<TimedWord> words;
  float start = 0.0f;
  float end = 0.0f;
};

inline constexpr std::string_view kSentenceEndChars = ".?!";

// Words start at tokens beginning with a space or U+2581; white-space-only tokens are skipped. A segment closes
// after a word containing any of `sentence_end` and after the last word. Returns the decode result's text and the
// segments (empty words and segments dropped).
std::pair<std::string, std::vector<TimedSegment>> build_segments(const DecodeResult& decoded,
                                                                 std::string_view sentence_end = kSentenceEndChars);

}  // namespace quillon::parakeet
