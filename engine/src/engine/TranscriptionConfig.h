#pragma once
// TranscriptionConfig: the settings of a transcription. A plain value, copied whole (word list included)
// wherever it is handed on. The defaults are the engine's fixed values; nothing is read from files or the
// environment, and no field is range-checked.

#include <cstdint>
#include <string>
#include <vector>

namespace parlet {

struct TranscriptionConfig {
  bool use_beam_search = true;              // beam search when true, greedy decoding when false
  uint64_t beam_size = 4;                   // beam width
  float blank_penalty = 0.0f;               // handed to decoding
  float hot_word_weight = 1.5f;             // weight of hot-word boosting
  double word_correction_threshold = 0.18;  // score limit of the custom-word correction
  std::vector<std::string> custom_words;    // hot words for decoding and targets of the correction

  bool operator==(const TranscriptionConfig&) const = default;
};

}  // namespace parlet
