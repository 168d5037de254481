/*
 * Overlays usable request values on default detector settings; a threshold of 0.5 with both frame
 * counts zero changes the threshold and keeps both default counts.
 */
#include "service/handlers/VadRequestSettings.h"

namespace parlet::handlers {

vad::VadSettings resolve_vad_settings(const std::optional<wire::VadConfig>& config) {
  wire::VadConfig sent = config.value_or(wire::VadConfig{});
  vad::VadSettings settings;
  if (sent.threshold > 0.0f) settings.threshold = sent.threshold;
  if (sent.onset_frames != 0) settings.onset_frames = sent.onset_frames;
  if (sent.hangover_frames != 0) settings.hangover_frames = sent.hangover_frames;
  return settings;
}

}  // namespace parlet::handlers
