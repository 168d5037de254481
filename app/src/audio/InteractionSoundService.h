#pragma once
// The three cue sounds: when recording starts, when it stops, and when a select-to-edit result is pasted. Each
// is played only while `settings.interactionSound` is on (read at every play); playing a cue that still sounds
// starts it again from the beginning.
//
//   auto players = InteractionSoundService::loadPlayers(soundsFolder(), makePlayer, log);
//   InteractionSoundService sounds(settings, std::move(players));
//   sounds.play(InteractionSoundService::Cue::start);
//
// Main thread only.

#include "src/core/AppSettings.h"

#include "platform/InteractionSoundPlaying.h"
#include "platform/Logger.h"

#include <functional>
#include <map>
#include <memory>

namespace sorvane::audio {

class InteractionSoundService {
 public:
  enum class Cue { start, stop, apply };
  using Players = std::map<Cue, std::unique_ptr<platform::InteractionSoundPlaying>>;
  using PlayerFactory = std::function<std::unique_ptr<platform::InteractionSoundPlaying>(platform::DecodedSound)>;

  InteractionSoundService(const AppSettings& settings, Players players,
                          platform::SystemLog& log = platform::SystemLog::standard());

  void play(Cue cue);

  // "start", "stop", "apply".
  static const char* caseName(Cue cue);
  // The file name without extension: "on", "off", "send".
  static const char* resourceName(Cue cue);
  // One player per cue whose "<name>.wav" in `folder` could be read; each sound is decoded once, here.
  static Players loadPlayers(const QString& folder, const PlayerFactory& makePlayer,
                             platform::SystemLog& log = platform::SystemLog::standard());
  // The installed sounds: share/sorvane/sounds beside the program's folder.
  static QString soundsFolder();

 private:
  const AppSettings& settings_;
  Players players_;
  platform::Logger logger_;
};

}  // namespace sorvane::audio
