#pragma once
// The settings window's observable state, shared by the window's controller, its owner and its panes. Every write
// of a field notifies its observers, also when the value is unchanged (a pane that recomputes at each write relies
// on that). Main thread only.

#include <QObject>
#include <QUuid>

namespace sorvane {

class SettingsState : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // Disables the engine picker (while loading or during a dictation).
  bool isPickerDisabled() const { return isPickerDisabled_; }
  void setPickerDisabled(bool disabled) {
    isPickerDisabled_ = disabled;
    emit pickerDisabledChanged(disabled);
  }

  // Renewed at every show of the window.
  QUuid appearanceToken() const { return appearanceToken_; }
  void renewAppearanceToken() {
    appearanceToken_ = QUuid::createUuid();
    emit appearanceTokenChanged(appearanceToken_);
  }

 signals:
  void pickerDisabledChanged(bool disabled);
  void appearanceTokenChanged(const QUuid& token);

 private:
  bool isPickerDisabled_ = false;
  QUuid appearanceToken_ = QUuid::createUuid();
};

}  // namespace sorvane
