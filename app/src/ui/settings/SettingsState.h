#pragma once
// The settings window's observable state written by the application shell. Main thread only.

#include <QObject>

namespace sorvane {

class SettingsState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Disables the engine picker (while loading or during a dictation).
  bool isPickerDisabled() const { return isPickerDisabled_; }
  void setPickerDisabled(bool disabled) {
    if (isPickerDisabled_ == disabled) return;
    isPickerDisabled_ = disabled;
    emit pickerDisabledChanged(disabled);
  }

 signals:
  void pickerDisabledChanged(bool disabled);

 private:
  bool isPickerDisabled_ = false;
};

}  // namespace sorvane
