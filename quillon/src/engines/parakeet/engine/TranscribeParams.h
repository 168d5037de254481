#pragma once
// Parameters and results of ParakeetModel::transcribe.

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::parakeet {

// What the timed entries of a transcript stand for.
enum class TimestampGranularity : uint8_t { Token = 0, Word = 1, Segment = 2 };

struct TranscribeParams {
  std::vector<std::string> hot_words;  // "word" or "word:score"; used by beam search only
  uint64_t beam_size = 4;              // beam width; 0 counts as 1
  float blank_penalty = 0.0f;          // subtracted from the blank's log-probability (beam search, when > 0)
  float temperature = 1.0f;            // logit divisor in beam search; <= 0 counts as 1.0
  float hot_word_weight = 0.0f;        // score of a hot word without its own score
  bool use_beam_search = false;        // beam search (true) or greedy TDT decoding (false)
  TimestampGranularity timestamp_granularity = TimestampGranularity::Token;
};

// One timed entry: a token, a word or a sentence segment. Times are seconds from the start of the segment.
struct TimedToken {
  std::string text;
  float start = 0.0f;
  float end = 0.0f;

  bool operator==(const TimedToken&) const = default;
};

struct ModelTranscript {
  std::string text;
  std::vector<TimedToken> tokens;  // in time order, at the requested granularity; possibly empty
};

}  // namespace quillon::parakeet
