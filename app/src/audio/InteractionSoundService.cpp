/*
 * Maps each cue to a ready player and restarts that player on request. loadPlayers runs first: it
 * decodes one WAV file per cue and passes the samples to a factory, and the resulting map is
 * handed to the constructor. From then on play needs no file access, just the setting and a lookup
 * in the map. A cue whose sound could not be loaded has no entry, so one bad file costs one sound
 * and not the others.
 */
#include "src/audio/InteractionSoundService.h"

#include "src/audio/WavDecoder.h"
#include "platform/ResourcesFolder.h"

#include <QDir>
#include <QFileInfo>

namespace sorvane::audio {

namespace {

// loadPlayers walks this list, so a cue left out of it gets no player even if caseName and
// resourceName know it.
constexpr InteractionSoundService::Cue kCues[] = {InteractionSoundService::Cue::start,
                                                  InteractionSoundService::Cue::stop,
                                                  InteractionSoundService::Cue::apply};

}  // namespace

InteractionSoundService::InteractionSoundService(const AppSettings& settings, Players players,
                                                 platform::SystemLog& log)
    : settings_(settings), players_(std::move(players)), logger_(QStringLiteral("InteractionSoundService"), log) {}

const char* InteractionSoundService::caseName(Cue cue) {
  switch (cue) {
    case Cue::start: return "start";
    case Cue::stop: return "stop";
    case Cue::apply: return "apply";
  }
  return "";
}

// File names differ from the cue names used in logs: apply is logged as "apply" but loaded from
// send.wav.
const char* InteractionSoundService::resourceName(Cue cue) {
  switch (cue) {
    case Cue::start: return "on";
    case Cue::stop: return "off";
    case Cue::apply: return "send";
  }
  return "";
}

void InteractionSoundService::play(Cue cue) {
  if (!settings_.interactionSound()) return;
  auto it = players_.find(cue);
  // The constructor accepts any map, so a null player is tested for as well as a missing key.
  if (it == players_.end() || !it->second) {
    logger_.debug("No player for %{public}s; skipped", {caseName(cue)});
    return;
  }
  (void)it->second->stop();  // a cue still sounding starts again from the beginning
  if (!it->second->play()) logger_.debug("Failed to play %{public}s", {caseName(cue)});
}

InteractionSoundService::Players InteractionSoundService::loadPlayers(const QString& folder,
                                                                      const PlayerFactory& makePlayer,
                                                                      platform::SystemLog& log) {
  platform::Logger logger(QStringLiteral("InteractionSoundService"), log);
  Players players;
  for (Cue cue : kCues) {
    QString name = QString::fromUtf8(resourceName(cue));
    QString path = QDir(folder).filePath(name + QStringLiteral(".wav"));
    if (!QFileInfo::exists(path)) {
      logger.error("Sound resource not found: %{public}s.wav", {name});
      continue;
    }
    auto sound = decodeWavFile(path);
    if (!sound) {
      logger.error("Sound resource unreadable: %{public}s.wav (%{public}s)", {name, sound.error()});
      continue;
    }
    // A null from the factory adds no entry and logs nothing here; play later reports the cue as
    // having no player.
    if (auto player = makePlayer(std::move(*sound))) players.emplace(cue, std::move(player));
  }
  return players;
}

QString InteractionSoundService::soundsFolder() {
  return platform::applicationResourcesFolder() + QStringLiteral("/sounds");
}

}  // namespace sorvane::audio
