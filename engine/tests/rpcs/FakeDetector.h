#pragma once
// A scripted detector for handler tests: a frame is speech when its first sample is >= 0.5; speech frames come
// back whole, silent ones as no speech. Frames whose first sample is NaN fail. Counts what it was given.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "vad/VoiceActivityDetector.h"

namespace parlet::handlers::testing {

inline constexpr float kSpeech = 0.75f;
inline constexpr float kSilence = 0.0f;

class FakeDetector final : public vad::VoiceActivityDetector {
 public:
  explicit FakeDetector(int* pushed = nullptr) : pushed_(pushed) {}

  vad::VadResult<vad::FrameResult> push_frame(std::span<const float> frame) override {
    if (pushed_) ++*pushed_;
    if (frame.size() != vad::kFrameSamples) return vad::vad_error("wrong frame size");
    if (std::isnan(frame[0])) return vad::vad_error("bad frame");
    if (frame[0] >= 0.5f) return vad::FrameResult::speech_with(frame);
    return vad::FrameResult::no_speech();
  }
  vad::VadResult<bool> is_voice_segment(std::span<const float> frame) override { return frame[0] >= 0.5f; }
  void reset() override {}

 private:
  int* pushed_;
};

// `frames` whole frames of the given level, every sample of a frame holding that level.
inline std::vector<float> frames_of(float level, std::size_t frames) {
  return std::vector<float>(frames * vad::kFrameSamples, level);
}

inline std::vector<float> concat(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline std::vector<std::uint8_t> to_bytes(const std::vector<float>& samples) {
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  if (!bytes.empty()) std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

}  // namespace parlet::handlers::testing
