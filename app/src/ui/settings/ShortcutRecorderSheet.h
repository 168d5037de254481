#pragma once
// The sheet that records a dictation shortcut: it listens to the application's own keyboard while shown, shows
// "recording…" until a key or modifier combination is captured and then its name, and offers "Double tap to
// activate". "Save" (disabled until a capture) hands the binding over, with " (×2)" added to its name when double
// tap is on; "Cancel" hands over nothing. Escape and Return are recorded like any other key while it listens.
// Listening stops when the sheet is hidden, finishes or is destroyed. Window-modal; open it with open().
// Main thread only.

#include "src/core/Types.h"
#include "src/ui/settings/EditorSheet.h"
#include "src/ui/settings/ShortcutRecorderState.h"

class QCheckBox;
class QLabel;

namespace sorvane {

class ShortcutRecorderSheet : public EditorSheet {
  Q_OBJECT
 public:
  // `monitor` (may be null: nothing can be recorded) must outlive the sheet.
  ShortcutRecorderSheet(ShortcutEditingMode mode, platform::InputMonitor* monitor,
                        std::function<void(const KeyBinding&)> onSave, QWidget* parent = nullptr);

  ShortcutRecorderState& recorder() { return *recorder_; }
  QLabel* keyBox() const { return keyBox_; }
  QCheckBox* doubleTapToggle() const { return doubleTap_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  struct Parts {
    QWidget* content;
    QLabel* keyBox;
    QCheckBox* doubleTap;
  };
  static Parts makeParts();
  ShortcutRecorderSheet(Parts parts, ShortcutEditingMode mode, platform::InputMonitor* monitor,
                        std::function<void(const KeyBinding&)> onSave, QWidget* parent);
  void save();
  void redraw();

  std::function<void(const KeyBinding&)> onSave_;
  ShortcutRecorderState* recorder_;
  QLabel* keyBox_;
  QCheckBox* doubleTap_;
};

}  // namespace sorvane
