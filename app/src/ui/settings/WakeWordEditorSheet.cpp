/*
 * Wraps a one-line text field and a warning hint in an EditorSheet and ties both the hint and the
 * Save button to one length check. Every edit runs the check again, and so does the constructor
 * for the initial draft. Saving passes the field's current text to the callback.
 */
#include "src/ui/settings/WakeWordEditorSheet.h"

#include "src/core/AppSettings.h"
#include "src/core/TextLimits.h"
#include "src/ui/settings/SettingsForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace sorvane {

// Runs before the base class is constructed, because EditorSheet takes the finished content as an
// argument. Parts then carries the field and hint pointers on to the members.
WakeWordEditorSheet::Parts WakeWordEditorSheet::makeParts() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* field = new QLineEdit;
  field->setObjectName(QStringLiteral("WakePhraseField"));
  layout->addWidget(field);
  QLabel* hint = settingsform::caption(
      tr("Use at least %1 characters so it is not triggered by everyday speech.").arg(kMinCharacters));
  hint->setObjectName(QStringLiteral("TooShortHint"));
  hint->setStyleSheet(settingsform::warningStyle());
  layout->addWidget(hint);
  return {content, field, hint};
}

WakeWordEditorSheet::WakeWordEditorSheet(const QString& draft, std::function<void(const QString&)> onSave,
                                         QWidget* parent)
    : WakeWordEditorSheet(makeParts(), draft, std::move(onSave), parent) {}

WakeWordEditorSheet::WakeWordEditorSheet(Parts parts, const QString& draft,
                                         std::function<void(const QString&)> onSave, QWidget* parent)
    : EditorSheet(tr("Start by Voice"),
                  tr("Write it the way it comes out in your transcript. Dictate once normally, then use exactly "
                     "what was typed."),
                  parts.content,
                  settingsform::caption(
                      tr("Leave it empty to go back to “%1”.").arg(AppSettings::defaultWakeWordPhrase())),
                  [field = parts.field, onSave = std::move(onSave)] {
                    // The text is read at the moment of saving, not when the sheet opens. An empty
                    // callback is skipped.
                    if (onSave) onSave(field->text());
                  },
                  parent),
      field_(parts.field),
      hint_(parts.hint) {
  setObjectName(QStringLiteral("WakeWordEditorSheet"));
  // The draft is set before the signal is connected, so the explicit draftChanged() call below
  // does the first check. It is needed even for an empty draft, for which textChanged would not
  // fire.
  field_->setText(draft);
  connect(field_, &QLineEdit::textChanged, this, &WakeWordEditorSheet::draftChanged);
  draftChanged();
}

// Blank input returns before counting. Otherwise the normalised form is measured: 2 grapheme
// clusters are too short, 3 are enough.
bool WakeWordEditorSheet::isTooShort(const QString& draft) {
  if (trimmedWhitespace(draft).isEmpty()) return false;
  return graphemeCount(normalizedWakePhrase(draft)) < kMinCharacters;
}

void WakeWordEditorSheet::draftChanged() {
  const bool tooShort = isTooShort(field_->text());
  hint_->setVisible(tooShort);
  setSaveDisabled(tooShort);
}

}  // namespace sorvane
