/*
 * Checks the threshold, obtains a network, and then turns each frame's probability into a yes or
 * no. Both create() overloads end in the same private constructor, one with a lease of its own
 * network, the other with a pooled lease. push_frame() goes through is_voice_segment(), so either
 * call runs the network once and advances its recurrent state.
 */
#include "vad/SileroVad.h"

#include <fmt/format.h>

namespace parlet::vad {

namespace {

// Written so that NaN fails too.
bool valid_threshold(float threshold) { return threshold >= 0.0f && threshold <= 1.0f; }

}  // namespace

VadResult<std::unique_ptr<SileroVad>> SileroVad::create(const std::string& model_path, float threshold) {
  if (!valid_threshold(threshold)) return vad_error("threshold must be between 0.0 and 1.0");
  auto model = SileroModel::open(model_path, kFrameSamples);
  if (!model) return vad_error(fmt::format("Failed to create VAD: {}", model.error().message));
  return std::unique_ptr<SileroVad>(new SileroVad(SileroModelPool::Lease(std::move(model).value()), threshold));
}

VadResult<std::unique_ptr<SileroVad>> SileroVad::create(SileroModelPool& pool, float threshold) {
  if (!valid_threshold(threshold)) return vad_error("threshold must be between 0.0 and 1.0");
  auto model = pool.acquire();
  if (!model) return vad_error(fmt::format("Failed to create VAD: {}", model.error().message));
  return std::unique_ptr<SileroVad>(new SileroVad(std::move(model).value(), threshold));
}

VadResult<bool> SileroVad::is_voice_segment(std::span<const float> frame) {
  if (frame.size() != kFrameSamples)
    return vad_error(fmt::format("expected {} samples, got {}", kFrameSamples, frame.size()));
  auto probability = model_->run(frame);
  if (!probability) return vad_error(fmt::format("Silero VAD error: {}", probability.error().message));
  // Strict: at threshold 0.5 a probability of exactly 0.5 is no speech.
  return *probability > threshold_;
}

VadResult<FrameResult> SileroVad::push_frame(std::span<const float> frame) {
  auto speech = is_voice_segment(frame);
  if (!speech) return quillon::unexpected(speech.error());
  // The result views the caller's samples without a copy, so it lasts only as long as that buffer.
  return *speech ? FrameResult::speech_with(frame) : FrameResult::no_speech();
}

}  // namespace parlet::vad
