/*
 * A dialog that shows the key combination being recorded and hands it over on save. The recorder
 * listens while the sheet is visible; each new capture and each click on the check box redraws the
 * key box. Saving is possible only once something has been captured. The double tap choice is kept
 * in the check box and joins the binding only at the save.
 */
#include "src/ui/settings/ShortcutRecorderSheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

namespace {
// Used for both the preview and the saved name, so that the two agree. It is not translated.
const QString kDoubleTapSuffix = QStringLiteral(" (×2)");
}

// Runs before any part of the sheet exists, because the base class takes the content as a
// constructor argument. It must therefore use no member of the sheet. The returned pointers let
// the private constructor keep the two controls it needs later.
ShortcutRecorderSheet::Parts ShortcutRecorderSheet::makeParts() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->setSpacing(16);
  auto* keyBox = new QLabel;
  keyBox->setObjectName(QStringLiteral("KeyBox"));
  keyBox->setAlignment(Qt::AlignCenter);
  keyBox->setFixedHeight(60);
  keyBox->setStyleSheet(
      QStringLiteral("QLabel#KeyBox { border: 2px solid palette(highlight); border-radius: 10px;"
                     " background: palette(button); }"));
  layout->addWidget(keyBox);
  auto* doubleTap = new QCheckBox(ShortcutRecorderSheet::tr("Double tap to activate"));
  doubleTap->setObjectName(QStringLiteral("DoubleTapToggle"));
  layout->addWidget(doubleTap);
  return {content, keyBox, doubleTap};
}

ShortcutRecorderSheet::ShortcutRecorderSheet(ShortcutEditingMode mode, platform::InputMonitor* monitor,
                                             std::function<void(const KeyBinding&)> onSave, QWidget* parent)
    : ShortcutRecorderSheet(makeParts(), mode, monitor, std::move(onSave), parent) {}

ShortcutRecorderSheet::ShortcutRecorderSheet(Parts parts, ShortcutEditingMode mode, platform::InputMonitor* monitor,
                                             std::function<void(const KeyBinding&)> onSave, QWidget* parent)
    : EditorSheet(tr("Press desired key combination"),
                  tr("This shortcut will activate %1")
                      .arg(mode == ShortcutEditingMode::pushToTalk ? QStringLiteral("Push to Talk")
                                                                   : QStringLiteral("Hands-Free")),
                  parts.content, new QWidget, [this] { save(); }, parent),
      onSave_(std::move(onSave)),
      recorder_(new ShortcutRecorderState(monitor, this)),
      keyBox_(parts.keyBox),
      doubleTap_(parts.doubleTap) {
  setObjectName(QStringLiteral("ShortcutRecorderSheet"));
  setFixedWidth(380);
  connect(recorder_, &ShortcutRecorderState::capturedBindingChanged, this, &ShortcutRecorderSheet::redraw);
  connect(doubleTap_, &QCheckBox::toggled, this, &ShortcutRecorderSheet::redraw);
  // finished comes for a save as well as a cancel. Together with save() and hideEvent() this can
  // stop the recorder several times for one closing, so stopMonitoring has to accept repeated
  // calls.
  connect(this, &QDialog::finished, recorder_, &ShortcutRecorderState::stopMonitoring);
  // Sets the first state: the placeholder text and a disabled save button.
  redraw();
}

void ShortcutRecorderSheet::showEvent(QShowEvent* event) {
  EditorSheet::showEvent(event);
  // A show event also comes when a minimised window is restored, while the recorder may still be
  // running; the check avoids a second start.
  if (!recorder_->isMonitoring()) recorder_->startMonitoring();
}

void ShortcutRecorderSheet::hideEvent(QHideEvent* event) {
  // Also covers a sheet that is hidden without finishing, so that keys are not recorded for a
  // sheet nobody sees.
  recorder_->stopMonitoring();
  EditorSheet::hideEvent(event);
}

void ShortcutRecorderSheet::save() {
  // Stops first, so that no further key press can replace the binding while it is being saved.
  recorder_->stopMonitoring();
  const auto& captured = recorder_->capturedBinding();
  if (!captured || !onSave_) return;
  // A copy, so that the suffix is added to the saved name only. Added to the recorder's own
  // binding, it would appear twice at the next redraw. With the box checked, "⇧ + ⌘ + V" is saved
  // as "⇧ + ⌘ + V (×2)".
  KeyBinding binding = *captured;
  binding.doubleTap = doubleTap_->isChecked();
  if (binding.doubleTap) binding.displayName += kDoubleTapSuffix;
  onSave_(binding);
}

void ShortcutRecorderSheet::redraw() {
  const auto& captured = recorder_->capturedBinding();
  if (!captured) {
    keyBox_->setText(tr("recording…"));
    keyBox_->setForegroundRole(QPalette::PlaceholderText);
  } else {
    keyBox_->setText(captured->displayName + (doubleTap_->isChecked() ? kDoubleTapSuffix : QString()));
    keyBox_->setForegroundRole(QPalette::WindowText);
  }
  // Size and weight are set to fixed values, not scaled from the current font, so repeated redraws
  // do not add up.
  QFont font = keyBox_->font();
  font.setPixelSize(16);
  font.setWeight(captured ? QFont::Medium : QFont::Normal);
  keyBox_->setFont(font);
  // Keeps the save button in step with the capture; save() still checks for itself.
  setSaveDisabled(!captured);
}

}  // namespace sorvane
