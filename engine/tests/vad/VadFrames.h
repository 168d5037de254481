#pragma once
// Frames for the stand-in VAD model (tools/vadmodels): its probability is the mean of samples 1.. plus
// sample 0 x 0.1 x (runs so far).

#include "vad/VoiceActivityDetector.h"

#include <string>
#include <vector>

namespace parlet::vad::testing {

// A frame whose stand-in probability is p.
inline std::vector<float> frame_with_probability(float p, std::size_t size = kFrameSamples) {
  std::vector<float> frame(size, p);
  if (!frame.empty()) frame[0] = 0.0f;
  return frame;
}

// A frame whose stand-in probability is 0.1 x the number of model runs before it.
inline std::vector<float> marker_frame() {
  std::vector<float> frame(kFrameSamples, 0.0f);
  frame[0] = 1.0f;
  return frame;
}

inline std::string standin_path(const char* name) { return std::string(VAD_TEST_MODELS_DIR) + "/" + name; }

}  // namespace parlet::vad::testing
