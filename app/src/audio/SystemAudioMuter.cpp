/*
 * Holds at most one mute at a time: which sink, and whether it was muted before. mute fills this
 * state in memory and, when a record was given, on disk. unmute and the destructor both end it
 * through restore, which puts the switch back and clears both copies. The constructor first
 * settles a record found on disk.
 */
#include "src/audio/SystemAudioMuter.h"

namespace sorvane::audio {

SystemAudioMuter::SystemAudioMuter(platform::OutputVolume& output, platform::SystemLog& log,
                                   std::optional<MuteRecord> record)
    : output_(output), logger_(QStringLiteral("SystemAudioMuter"), log), record_(std::move(record)) {
  // Has to come before the first mute, whose save would replace the entry left on disk.
  restoreLeftOver();
}

void SystemAudioMuter::restoreLeftOver() {
  if (!record_) return;
  const std::optional<MuteRecord::Entry> left = record_->load();
  if (!left) {
    record_->remove();  // nothing, or nothing readable
    return;
  }
  // A sink that was muted before stays as it is.
  if (!left->wasMuted) {
    if (auto restored = output_.setMuted(left->sink, false); !restored) {
      logger_.error("Failed to set volume: %d", {restored.error().status});
    } else {
      logger_.notice("Output unmuted after an earlier run that ended while muted");
    }
  }
  // Removed even when unmuting failed, so the same entry is not tried again at the next launch.
  record_->remove();
}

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
  // An unreadable state counts as not muted, so restore will switch the sink's mute off.
  wasMuted_ = state && state->muted;
  if (auto muted = output_.setMuted(*sink, true); !muted)
    logger_.error("Failed to set volume: %d", {muted.error().status});
  // Set even when setMuted reported a failure, so the matching unmute still runs restore and drops
  // the record.
  isMuted_ = true;
  mutedSink_ = *sink;
  if (record_) {
    if (auto saved = record_->save({mutedSink_, wasMuted_}); !saved)
      logger_.error("Failed to record the output mute: %{public}s", {saved.error()});
  }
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
  if (record_) record_->remove();
  // Copied before the reset below and used just for the log, where -1 means the level was unknown.
  double volume = savedVolume_.value_or(-1.0);
  isMuted_ = false;
  savedVolume_.reset();
  mutedSink_.clear();
  wasMuted_ = false;
  if (log) logger_.info("System audio unmuted (restored volume: %f)", {volume});
}

}  // namespace sorvane::audio
