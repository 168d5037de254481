/*
 * Both overloads create a SileroVad, from a model file or from a pool, and hand the result to one
 * helper, which passes an error on or wraps the detector in a SmoothedVad.
 */
#include "vad/VadSettings.h"

#include "vad/SileroVad.h"
#include "vad/SmoothedVad.h"

namespace parlet::vad {

namespace {

VadResult<std::unique_ptr<VoiceActivityDetector>> smoothed(VadResult<std::unique_ptr<SileroVad>> silero,
                                                           const VadSettings& settings) {
  if (!silero) return quillon::unexpected(silero.error());
  // hangover_frames is passed twice, the first time as the prefill: with the defaults of 15 and an
  // onset of 2, an opening hands out up to 16 frames.
  std::unique_ptr<VoiceActivityDetector> detector = std::make_unique<SmoothedVad>(
      std::move(silero).value(), settings.hangover_frames, settings.hangover_frames, settings.onset_frames);
  return detector;
}

}  // namespace

VadResult<std::unique_ptr<VoiceActivityDetector>> make_smoothed_silero(const std::string& model_path,
                                                                       const VadSettings& settings) {
  return smoothed(SileroVad::create(model_path, settings.threshold), settings);
}

VadResult<std::unique_ptr<VoiceActivityDetector>> make_smoothed_silero(SileroModelPool& pool,
                                                                       const VadSettings& settings) {
  return smoothed(SileroVad::create(pool, settings.threshold), settings);
}

}  // namespace parlet::vad
