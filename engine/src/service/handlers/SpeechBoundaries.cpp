/*
 * Finds where speech ends in a complete buffer, so that it can be transcribed in segments.
 * request_boundaries resolves the settings and builds a detector for this one request, then
 * find_speech_boundaries feeds it frame by frame and records each change from speech to no speech.
 */
#include "service/handlers/SpeechBoundaries.h"

#include "log/Log.h"

namespace parlet::handlers {

std::vector<std::uint64_t> find_speech_boundaries(vad::VoiceActivityDetector& detector,
                                                  std::span<const float> samples) {
  std::vector<std::uint64_t> boundaries;
  bool previous_speech = false;
  // Integer division drops the tail: 1000 samples make 2 frames of 480 and the last 40 are not
  // examined.
  const std::size_t frames = samples.size() / vad::kFrameSamples;
  for (std::size_t i = 0; i < frames; ++i) {
    auto result = detector.push_frame(samples.subspan(i * vad::kFrameSamples, vad::kFrameSamples));
    if (!result) {
      QLOG_ERROR("parlet::service", "VAD error: {}", result.error().message);
      continue;
    }
    const bool speech = !result->samples.empty();
    // The boundary lies after the first no-speech frame, not before it. With speech in frames 0
    // and 1 and none in frame 2, it is 3 * 480 = 1440.
    if (!speech && previous_speech) boundaries.push_back((i + 1) * vad::kFrameSamples);
    previous_speech = speech;
  }
  return boundaries;
}

}  // namespace parlet::handlers

#include "service/handlers/VadRequestSettings.h"
#include "vad/VadSettings.h"

namespace parlet::handlers {

std::vector<std::uint64_t> request_boundaries(vad::SileroModelPool& vad_models,
                                              const std::optional<wire::VadConfig>& config,
                                              std::span<const float> samples) {
  vad::VadSettings settings = resolve_vad_settings(config);
  auto detector = vad::make_smoothed_silero(vad_models, settings);
  if (!detector) {
    QLOG_WARN("parlet::service", "VAD init failed for boundary detection: {}", detector.error().message);
    return {};
  }
  std::vector<std::uint64_t> boundaries = find_speech_boundaries(**detector, samples);
  QLOG_DEBUG("parlet::service", "VAD found {} boundaries (threshold={}, onset={}, hangover={})", boundaries.size(),
             settings.threshold, settings.onset_frames, settings.hangover_frames);
  return boundaries;
}

}  // namespace parlet::handlers
