#pragma once
// The list of input devices and the choice of the device a recording uses.

#include "audio/recorder/CaptureBackend.h"

#include <optional>
#include <string>
#include <vector>

namespace parlet::audio::recorder {

struct InputDeviceInfo {
  std::string name;  // "Unknown" when the name cannot be read
  AudioDeviceId device = 0;
  bool is_default = false;  // the name equals the default input device's name
};

// Devices that offer at least one input configuration, in the audio system's order.
// Error: "A backend-specific error has occurred: <backend's text>" when the devices cannot be read.
BackendResult<std::vector<InputDeviceInfo>> list_input_devices(CaptureBackend& backend);

// With a name: the first listed device of exactly that name (case-sensitive); a name no device has is an error
// ("No input device named \"<name>\"") rather than a silent switch to another microphone. When the device list
// cannot be read, and without a name: the default input device, or "No input device found".
BackendResult<AudioDeviceId> find_input_device(CaptureBackend& backend, const std::optional<std::string>& name);

}  // namespace parlet::audio::recorder
