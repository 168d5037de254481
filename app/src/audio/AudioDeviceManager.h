#pragma once
// The microphones the user can choose from and the name of the default input, as observable properties for the
// microphone menu and the settings window. Monitor sources (what a sink plays) are not microphones and are left
// out. Both properties are re-published after every change of the sound server's sources or default source,
// even when nothing visible changed; the first values arrive a moment after construction.
//
// Lives on the Qt main thread.

#include "platform/AudioDevices.h"
#include "platform/Logger.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane::audio {

struct AudioInputDevice {
  uint32_t id = 0;  // the source index; valid only while the source exists
  QString name;     // what a person reads
  QString uid;      // the persistent source name, stored in the settings
  bool operator==(const AudioInputDevice&) const = default;
};

size_t qHash(const AudioInputDevice& device, size_t seed = 0);

class AudioDeviceManager final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QList<AudioInputDevice> availableDevices READ availableDevices NOTIFY availableDevicesChanged)
  Q_PROPERTY(QString defaultInputDeviceName READ defaultInputDeviceName NOTIFY defaultInputDeviceNameChanged)

 public:
  static inline const QString kSystemDefault = QStringLiteral("System Default");

  explicit AudioDeviceManager(platform::AudioDevices& devices,
                              platform::SystemLog& log = platform::SystemLog::standard(), QObject* parent = nullptr);

  const QList<AudioInputDevice>& availableDevices() const { return availableDevices_; }
  const QString& defaultInputDeviceName() const { return defaultInputDeviceName_; }
  // The default source's name at the sound server (what a device's uid holds); empty when there is none.
  const QString& defaultInputDeviceUid() const { return defaultInputDeviceUid_; }

  // Re-read and publish (asynchronously, on the main thread).
  void refreshDevices();
  void refreshDefaultInputDeviceName();

  // The display name for a stored UID: the listed device's name, else (and for no UID) the default input's.
  QString deviceName(const std::optional<QString>& uid) const;

  // The current default input's description, read now; "System Default" when there is none, it is a monitor or it
  // cannot be read.
  static QString defaultInputDeviceName(platform::AudioDevices& devices);

 signals:
  void availableDevicesChanged(const QList<sorvane::audio::AudioInputDevice>& devices);
  void defaultInputDeviceNameChanged(const QString& name);

 private:
  platform::AudioDevices& devices_;
  platform::Logger logger_;
  QList<AudioInputDevice> availableDevices_;
  QString defaultInputDeviceName_ = kSystemDefault;
  QString defaultInputDeviceUid_;
};

}  // namespace sorvane::audio
