#include "vad/VadSettings.h"

#include "vad/SileroVad.h"
#include "vad/SmoothedVad.h"

namespace parlet::vad {

VadResult<std::unique_ptr<VoiceActivityDetector>> make_smoothed_silero(const std::string& model_path,
                                                                       const VadSettings& settings) {
  auto silero = SileroVad::create(model_path, settings.threshold);
  if (!silero) return quillon::unexpected(silero.error());
  std::unique_ptr<VoiceActivityDetector> smoothed = std::make_unique<SmoothedVad>(
      std::move(silero).value(), settings.hangover_frames, settings.hangover_frames, settings.onset_frames);
  return smoothed;
}

}  // namespace parlet::vad
