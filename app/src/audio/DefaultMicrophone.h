#pragma once
// The sound server's default source, when it is a microphone. With no microphone (or after the last one is
// unplugged) PulseAudio makes a sink's monitor the default source; a monitor records what the speakers play, so it
// never stands for the microphone: such a default counts as none.

#include "platform/AudioDevices.h"

#include "common/Expected.h"

#include <optional>

namespace sorvane::audio {

// No value when the server names no default source, names one that is gone, or names a monitor.
quillon::Expected<std::optional<platform::AudioSourceInfo>, platform::SoundServerError> defaultMicrophone(
    platform::AudioDevices& devices);

}  // namespace sorvane::audio
