#pragma once
// What the application delegate uses of the input-device list: the devices in the order the sound server lists them
// and the name and uid of the system default input. Every refresh signals, also when nothing changed; the signals arrive on
// the main thread.

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace sorvane {

struct InputDevice {
  QString uid;   // what settings.selectedMicrophoneUID stores
  QString name;  // what the menus show
  bool operator==(const InputDevice&) const = default;
};

class InputDeviceList : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
  virtual QList<InputDevice> availableDevices() const = 0;
  // "System Default" when the name cannot be read.
  virtual QString defaultInputDeviceName() const = 0;
  // The system default input's uid (its sound-server name: two alike headsets share a name, never a uid); empty
  // when there is none.
  virtual QString defaultInputDeviceUid() const = 0;

 signals:
  void availableDevicesChanged();
  void defaultInputDeviceNameChanged();
};

}  // namespace sorvane
