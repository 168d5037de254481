#include "service/handlers/SpeechBoundaries.h"

#include "log/Log.h"

namespace parlet::handlers {

std::vector<std::uint64_t> find_speech_boundaries(vad::VoiceActivityDetector& detector,
                                                  std::span<const float> samples) {
  std::vector<std::uint64_t> boundaries;
  bool previous_speech = false;
  const std::size_t frames = samples.size() / vad::kFrameSamples;
  for (std::size_t i = 0; i < frames; ++i) {
    auto result = detector.push_frame(samples.subspan(i * vad::kFrameSamples, vad::kFrameSamples));
    if (!result) {
      QLOG_ERROR("parlet::service", "VAD error: {}", result.error().message);
      continue;
    }
    const bool speech = !result->samples.empty();
    if (!speech && previous_speech) boundaries.push_back((i + 1) * vad::kFrameSamples);
    previous_speech = speech;
  }
  return boundaries;
}

}  // namespace parlet::handlers
