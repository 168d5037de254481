#pragma once
// The VAD configuration with the engine's defaults, and the one way the handlers build their detector pair.

#include "vad/SileroModelPool.h"
#include "vad/VadResult.h"
#include "vad/VoiceActivityDetector.h"

#include <cstdint>
#include <memory>
#include <string>

namespace parlet::vad {

inline constexpr float kDefaultThreshold = 0.3f;
inline constexpr std::uint32_t kDefaultOnsetFrames = 2;
inline constexpr std::uint32_t kDefaultHangoverFrames = 15;
inline constexpr const char* kVadModelFileName = "silero_vad_v4.onnx";

struct VadSettings {
  float threshold = kDefaultThreshold;
  std::uint32_t onset_frames = kDefaultOnsetFrames;
  std::uint32_t hangover_frames = kDefaultHangoverFrames;
};

// A SileroVad (model file, threshold) inside a SmoothedVad with prefill = hang-over = settings.hangover_frames and
// the settings' onset. Errors: those of SileroVad::create.
VadResult<std::unique_ptr<VoiceActivityDetector>> make_smoothed_silero(const std::string& model_path,
                                                                       const VadSettings& settings);
// The same over a network borrowed from `pool` (the detector may outlive the pool).
VadResult<std::unique_ptr<VoiceActivityDetector>> make_smoothed_silero(SileroModelPool& pool,
                                                                       const VadSettings& settings);

}  // namespace parlet::vad
