/*
 * Looks up the server's default source name in its source list, keeping a failed read (an error)
 * apart from no microphone (an empty optional).
 */
#include "src/audio/DefaultMicrophone.h"

namespace sorvane::audio {

quillon::Expected<std::optional<platform::AudioSourceInfo>, platform::SoundServerError> defaultMicrophone(
    platform::AudioDevices& devices) {
  auto name = devices.defaultSourceName();
  if (!name) return quillon::unexpected(name.error());
  if (!*name) return std::optional<platform::AudioSourceInfo>{};
  auto sources = devices.sources();
  if (!sources) return quillon::unexpected(sources.error());
  // The first name match decides, so a monitor ends the search.
  for (const auto& s : *sources)
    if (s.name == **name) return s.isMonitor ? std::nullopt : std::optional<platform::AudioSourceInfo>{s};
  return std::optional<platform::AudioSourceInfo>{};
}

}  // namespace sorvane::audio
