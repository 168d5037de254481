/*
 * Fits a text editor and a counter into the base sheet and checks the draft on each change. The
 * base constructor needs both widgets, so the public constructor creates them first and delegates
 * to the private one.
 */
#include "src/ui/settings/CustomPromptEditorSheet.h"

#include "src/core/TextLimits.h"
#include "src/ui/settings/CharacterCountLabel.h"

#include <QPlainTextEdit>

namespace sorvane {

CustomPromptEditorSheet::CustomPromptEditorSheet(const QString& draft, std::function<void(const QString&)> onSave,
                                                 QWidget* parent)
    : CustomPromptEditorSheet(Parts{new QPlainTextEdit, new CharacterCountLabel}, draft, std::move(onSave), parent) {}

CustomPromptEditorSheet::CustomPromptEditorSheet(Parts parts, const QString& draft,
                                                 std::function<void(const QString&)> onSave, QWidget* parent)
    : EditorSheet(tr("Custom Prompt"),
                  tr("Added to every AI correction. For example: \"Write in plain style\" or \"Spell our product "
                     "names in uppercase\"."),
                  parts.editor, parts.counter,
                  [editor = parts.editor, onSave = std::move(onSave)] {
                    // Uses the captured pointer, since editor_ is not yet set while the base is
                    // being constructed.
                    if (onSave) onSave(editor->toPlainText());
                  },
                  parent),
      editor_(parts.editor),
      counter_(parts.counter) {
  setObjectName(QStringLiteral("CustomPromptEditorSheet"));
  editor_->setObjectName(QStringLiteral("CustomPromptEditor"));
  editor_->setMinimumHeight(200);
  editor_->setPlainText(draft);
  connect(editor_, &QPlainTextEdit::textChanged, this, &CustomPromptEditorSheet::draftChanged);
  // The draft was set before the connection, so the first check is made by hand.
  draftChanged();
}

// 2000 scalars can be saved, 2001 cannot; trailing line breaks do not count here but stay in the
// saved text.
void CustomPromptEditorSheet::draftChanged() {
  const int64_t count = scalarCountIgnoringTrailingNewlines(editor_->toPlainText());
  counter_->setCount(count, kMaxScalars);
  setSaveDisabled(count > kMaxScalars);
}

}  // namespace sorvane
