#include "src/audio/SystemAudioMuter.h"

namespace sorvane::audio {

SystemAudioMuter::SystemAudioMuter(platform::OutputVolume& output, platform::SystemLog& log)
    : output_(output), logger_(QStringLiteral("SystemAudioMuter"), log) {}

SystemAudioMuter::~SystemAudioMuter() {
  if (isMuted_) restore(false);
}

void SystemAudioMuter::mute() {
  if (isMuted_) return;
  auto sink = output_.defaultSinkName();
  if (!sink) {
    logger_.error("No default output device found");
    return;
  }
  auto state = output_.sinkState(*sink);
  savedVolume_ = state ? state->averageVolume : std::nullopt;
  wasMuted_ = state && state->muted;
  if (auto muted = output_.setMuted(*sink, true); !muted)
    logger_.error("Failed to set volume: %d", {muted.error().status});
  isMuted_ = true;
  mutedSink_ = *sink;
  logger_.info("System audio muted (saved volume: %f)", {savedVolume_.value_or(-1.0)});
}

void SystemAudioMuter::unmute() {
  if (!isMuted_) return;
  restore(true);
}

void SystemAudioMuter::restore(bool log) {
  // A sink that is gone cannot be restored later either, so the mute ends here whatever the outcome.
  if (auto restored = output_.setMuted(mutedSink_, wasMuted_); !restored)
    logger_.error("Failed to set volume: %d", {restored.error().status});
  double volume = savedVolume_.value_or(-1.0);
  isMuted_ = false;
  savedVolume_.reset();
  mutedSink_.clear();
  wasMuted_ = false;
  if (log) logger_.info("System audio unmuted (restored volume: %f)", {volume});
}

}  // namespace sorvane::audio
