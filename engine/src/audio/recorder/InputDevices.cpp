/*
 * Lists the devices that can record and resolves an optional device name to a handle. Lookup by
 * name goes through the same list, so it can find only devices that the list offers.
 */
#include "audio/recorder/InputDevices.h"

namespace parlet::audio::recorder {

BackendResult<std::vector<InputDeviceInfo>> list_input_devices(CaptureBackend& backend) {
  std::optional<std::string> default_name;
  // Failing to find the default device or its name is not an error; no entry is then marked as
  // default.
  if (auto def = backend.default_input_device()) {
    if (auto name = backend.device_name(*def)) default_name = *name;
  }
  auto handles = backend.devices();
  if (!handles) return quillon::unexpected("A backend-specific error has occurred: " + handles.error());

  std::vector<InputDeviceInfo> out;
  for (AudioDeviceId id : *handles) {
    auto configs = backend.supported_input_configs(id);
    if (!configs || configs->empty()) continue;
    auto name = backend.device_name(id);
    InputDeviceInfo info;
    info.name = name ? *name : "Unknown";
    info.device = id;
    // Compared by name, not handle, so devices sharing the default's name are all marked.
    info.is_default = default_name && *default_name == info.name;
    out.push_back(std::move(info));
  }
  return out;
}

BackendResult<AudioDeviceId> find_input_device(CaptureBackend& backend, const std::optional<std::string>& name) {
  if (name) {
    // A device list that cannot be read says nothing about the named device: record from the default one.
    if (auto list = list_input_devices(backend)) {
      for (const InputDeviceInfo& d : *list)
        if (d.name == *name) return d.device;
      return quillon::unexpected("No input device named \"" + *name + "\"");
    }
  }
  auto def = backend.default_input_device();
  if (!def) return quillon::unexpected(std::string("No input device found"));
  return *def;
}

}  // namespace parlet::audio::recorder
