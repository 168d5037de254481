#pragma once
// One Silero VAD v4 network in its own ONNX Runtime session, with its recurrent state.
//
// Tensors: in "input" FLOAT [1, samples], "sr" INT64 scalar (16000), "h" and "c" FLOAT [2, 1, 64];
// out "output" FLOAT [1, 1] (speech probability), "hn" and "cn" FLOAT [2, 1, 64] (next state).
// The state starts at zero and is carried from one run to the next; a failed run leaves it as it was;
// reset_state() returns it to zero.
// The session runs with all graph optimisations and one intra-op and one inter-op thread.
// Not thread-safe: one run at a time.

#include "engines/parakeet/model/OrtSession.h"
#include "vad/VadResult.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace parlet::vad {

class SileroModel {
 public:
  static constexpr std::size_t kStateSize = 2 * 1 * 64;

  // Errors: the runtime's description (missing or unreadable file, not a model, empty path).
  static VadResult<std::unique_ptr<SileroModel>> open(const std::string& path, std::size_t frame_samples);

  SileroModel(const SileroModel&) = delete;
  SileroModel& operator=(const SileroModel&) = delete;

  // Runs one frame of exactly frame_samples samples (checked by the caller) and returns the speech probability.
  // Errors: the runtime's description, or the output the network lacks.
  VadResult<float> run(std::span<const float> frame);

  // Sets the recurrent state back to zero, as at open.
  void reset_state();

 private:
  SileroModel(quillon::parakeet::OrtModelSession session, std::size_t frame_samples);
  VadResult<bool> bind();

  quillon::parakeet::OrtModelSession session_;
  std::size_t frame_samples_;

  // Input and output tensors are bound once over these buffers, so a run allocates nothing of ours.
  std::unique_ptr<float[]> input_;
  std::int64_t sample_rate_;
  std::array<float, kStateSize> h_{};
  std::array<float, kStateSize> c_{};
  std::array<float, 1> output_{};
  std::array<float, kStateSize> hn_{};
  std::array<float, kStateSize> cn_{};
  std::array<quillon::parakeet::ValuePtr, 4> inputs_;    // input, sr, h, c
  std::array<const OrtValue*, 4> input_values_{};
  std::array<quillon::parakeet::ValuePtr, 3> outputs_;   // output, hn, cn
  std::array<OrtValue*, 3> slots_{};                     // the outputs in the network's declaration order
  std::string unusable_;                                 // why every run fails, when the outputs do not fit
};

}  // namespace parlet::vad
