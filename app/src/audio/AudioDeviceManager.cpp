/*
 * Reads the sound server's source list and default source and publishes both as properties. Each
 * refresh asks the server at once, but stores and announces the result in a queued call, so the
 * getters keep their old values until this object's event loop runs. The constructor refreshes
 * once, then ties both server signals to the same refreshes.
 */
#include "src/audio/AudioDeviceManager.h"
#include "src/audio/DefaultMicrophone.h"

#include <QHash>
#include <QMetaObject>

namespace sorvane::audio {

size_t qHash(const AudioInputDevice& device, size_t seed) {
  // Mixes the three fields that operator== compares, so equal devices hash alike.
  return qHashMulti(seed, device.id, device.name, device.uid);
}

AudioDeviceManager::AudioDeviceManager(platform::AudioDevices& devices, platform::SystemLog& log, QObject* parent)
    : QObject(parent), devices_(devices), logger_(QStringLiteral("AudioDeviceManager"), log) {
  refreshDevices();
  refreshDefaultInputDeviceName();
  connect(&devices_, &platform::AudioDevices::sourcesChanged, this, &AudioDeviceManager::refreshDevices,
          Qt::QueuedConnection);
  connect(
      &devices_, &platform::AudioDevices::defaultSourceChanged, this,
      [this] {
        logger_.info("Default input device changed");
        refreshDefaultInputDeviceName();
      },
      Qt::QueuedConnection);
}

void AudioDeviceManager::refreshDevices() {
  auto sources = devices_.sources();
  if (!sources) {
    // A failed read keeps the last published list and emits nothing.
    logger_.error("Failed to get device list: %d", {sources.error().status});
    return;
  }
  QList<AudioInputDevice> list;
  for (const auto& s : *sources) {
    if (s.isMonitor || s.name.isEmpty() || s.description.isEmpty()) continue;
    // The server's description becomes the display name, and its name becomes the uid.
    list.append({s.index, s.description, s.name});
  }
  // With this object as context, Qt drops the queued call if the object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this, list] {
        availableDevices_ = list;
        emit availableDevicesChanged(availableDevices_);
      },
      Qt::QueuedConnection);
}

void AudioDeviceManager::refreshDefaultInputDeviceName() {
  QString name = defaultInputDeviceName(devices_);
  auto microphone = defaultMicrophone(devices_);
  // A read error and a missing microphone both end as an empty uid.
  QString uid = microphone && *microphone ? (*microphone)->name : QString();
  QMetaObject::invokeMethod(
      this,
      [this, name, uid] {
        defaultInputDeviceName_ = name;
        defaultInputDeviceUid_ = uid;
        emit defaultInputDeviceNameChanged(defaultInputDeviceName_);
      },
      Qt::QueuedConnection);
}

QString AudioDeviceManager::defaultInputDeviceName(platform::AudioDevices& devices) {
  auto microphone = defaultMicrophone(devices);
  if (!microphone || !*microphone || (*microphone)->description.isEmpty()) return kSystemDefault;
  return (*microphone)->description;
}

QString AudioDeviceManager::deviceName(const std::optional<QString>& uid) const {
  if (uid) {
    // Searches the last published list, while the fallback below asks the server now.
    for (const auto& d : availableDevices_)
      if (d.uid == *uid) return d.name;
  }
  return defaultInputDeviceName(devices_);
}

}  // namespace sorvane::audio
