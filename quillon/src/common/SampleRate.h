#pragma once
// The one sample rate of the speech path: the speech model and the voice-activity detector take 16 kHz mono
// audio, and every capture and request is brought to it before either sees a sample.

#include <cstdint>

namespace quillon {

inline constexpr std::uint32_t kSampleRate = 16000;

}  // namespace quillon
