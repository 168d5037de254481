#pragma once
// Frame-level detector over the Silero VAD v4 model: a frame is speech when its probability is strictly greater
// than the threshold (a NaN probability is no speech).
//
// Errors (messages as the handlers report them):
//   create: "threshold must be between 0.0 and 1.0", "Failed to create VAD: <runtime's description>"
//   push_frame / is_voice_segment: "expected 480 samples, got <n>" (the model state is untouched),
//                                  "Silero VAD error: <description>"
// reset() does nothing: the model's recurrent state lives as long as the detector. A detector made from a pool
// borrows one of its networks (state at zero) and gives it back when it goes.

#include "vad/SileroModel.h"
#include "vad/SileroModelPool.h"
#include "vad/VoiceActivityDetector.h"

#include <memory>
#include <string>

namespace parlet::vad {

class SileroVad final : public VoiceActivityDetector {
 public:
  static VadResult<std::unique_ptr<SileroVad>> create(const std::string& model_path, float threshold);
  static VadResult<std::unique_ptr<SileroVad>> create(SileroModelPool& pool, float threshold);

  VadResult<FrameResult> push_frame(std::span<const float> frame) override;
  VadResult<bool> is_voice_segment(std::span<const float> frame) override;
  void reset() override {}

  float threshold() const { return threshold_; }

 private:
  SileroVad(SileroModelPool::Lease model, float threshold) : model_(std::move(model)), threshold_(threshold) {}

  SileroModelPool::Lease model_;
  float threshold_;
};

}  // namespace parlet::vad
