#pragma once
// The detector seam of the engine: one 30 ms frame at a time in, a speech decision out.
//
// Frames are 32-bit float samples of 16 kHz mono audio, exactly kFrameSamples long for the Silero detector.
// Detectors are not internally synchronised: one thread at a time per detector.

#include "vad/VadResult.h"

#include <cstddef>
#include <span>

namespace parlet::vad {

inline constexpr std::size_t kFrameSamples = 480;  // 30 ms at 16 kHz

// Outcome of one pushed frame. For speech, `samples` are the samples to keep; the view stays valid until the next
// call on the same detector. For no speech, `samples` is empty.
struct FrameResult {
  bool speech = false;
  std::span<const float> samples;

  static FrameResult no_speech() { return {}; }
  static FrameResult speech_with(std::span<const float> samples) { return {true, samples}; }
};

class VoiceActivityDetector {
 public:
  virtual ~VoiceActivityDetector() = default;

  // Judges one frame and says which samples belong to speech.
  virtual VadResult<FrameResult> push_frame(std::span<const float> frame) = 0;
  // Judges one frame: true for speech.
  virtual VadResult<bool> is_voice_segment(std::span<const float> frame) = 0;
  // Clears the detector's memory of the current utterance.
  virtual void reset() = 0;
};

}  // namespace parlet::vad
