/*
 * Translates between the delegate's audio interfaces and the audio services: device changes come
 * up as re-emitted signals, while device queries and cue requests go down as direct calls.
 */
#include "src/shell/AudioServiceAdapters.h"

namespace sorvane {

AudioDeviceListAdapter::AudioDeviceListAdapter(std::unique_ptr<audio::AudioDeviceManager> manager)
    : manager_(std::move(manager)) {
  // Signal is joined to signal, so listeners on the adapter hear each change without knowing the
  // manager.
  connect(manager_.get(), &audio::AudioDeviceManager::availableDevicesChanged, this,
          &InputDeviceList::availableDevicesChanged);
  connect(manager_.get(), &audio::AudioDeviceManager::defaultInputDeviceNameChanged, this,
          &InputDeviceList::defaultInputDeviceNameChanged);
}

QList<InputDevice> AudioDeviceListAdapter::availableDevices() const {
  // Rebuilt on every call in the manager's order, keeping uid and name.
  QList<InputDevice> devices;
  for (const audio::AudioInputDevice& device : manager_->availableDevices()) devices.append({device.uid, device.name});
  return devices;
}

QString AudioDeviceListAdapter::defaultInputDeviceName() const { return manager_->defaultInputDeviceName(); }

QString AudioDeviceListAdapter::defaultInputDeviceUid() const { return manager_->defaultInputDeviceUid(); }

void CueSoundsAdapter::play(Cue cue) {
  // With no default case, a compiler can warn when a new cue lacks a mapping.
  switch (cue) {
    case Cue::start: sounds_->play(audio::InteractionSoundService::Cue::start); return;
    case Cue::stop: sounds_->play(audio::InteractionSoundService::Cue::stop); return;
    case Cue::apply: sounds_->play(audio::InteractionSoundService::Cue::apply); return;
  }
}

}  // namespace sorvane
