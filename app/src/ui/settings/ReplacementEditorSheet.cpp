/*
 * Builds the fields first, hands them to the EditorSheet base, then fills and connects them. From
 * then on each edit runs draftChanged(), which sets the hint, the counter and the Save state from
 * the current texts. The draft lives only in the two fields and is read from them when the save
 * callback runs.
 */
#include "src/ui/settings/ReplacementEditorSheet.h"

#include "src/core/TextLimits.h"
#include "src/ui/settings/CharacterCountLabel.h"
#include "src/ui/settings/SettingsForm.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// Returns the inner layout so that the caller can add the field, and a hint if there is one,
// beneath the title.
QVBoxLayout* fieldBlock(QVBoxLayout& parent, const QString& title) {
  auto* block = new QVBoxLayout;
  block->setSpacing(4);
  block->addWidget(new QLabel(title));
  parent.addLayout(block);
  return block;
}

}  // namespace

// Static because it runs before the base class exists: its result supplies arguments for the
// EditorSheet constructor. The counter is not placed in the content widget but goes to the base
// separately.
ReplacementEditorSheet::Parts ReplacementEditorSheet::makeParts() {
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(16);

  QVBoxLayout* triggerBlock = fieldBlock(*layout, tr("Trigger phrase"));
  auto* trigger = new QLineEdit;
  trigger->setObjectName(QStringLiteral("TriggerField"));
  trigger->setPlaceholderText(tr("e.g. Greeting"));
  triggerBlock->addWidget(trigger);
  QLabel* hint = settingsform::caption(QString());
  hint->setObjectName(QStringLiteral("TriggerHint"));
  hint->setStyleSheet(settingsform::warningStyle());
  triggerBlock->addWidget(hint);

  QVBoxLayout* textBlock = fieldBlock(*layout, tr("Replacement text"));
  auto* text = new QPlainTextEdit;
  text->setObjectName(QStringLiteral("ReplacementTextEditor"));
  text->setMinimumHeight(120);
  text->setPlaceholderText(
      tr("e.g. Thank you as always for your continued support. This is Ken from Northwind Trading."));
  textBlock->addWidget(text);
  return {content, trigger, hint, text, new CharacterCountLabel};
}

// Delegates so that makeParts() runs exactly once and the base and the members receive the same
// widgets.
ReplacementEditorSheet::ReplacementEditorSheet(const ReplacementEntry& entry,
                                               std::function<void(const ReplacementEntry&)> onSave, QWidget* parent)
    : ReplacementEditorSheet(makeParts(), entry, std::move(onSave), parent) {}

// The save callback captures the widget pointers from `parts`, since trigger_ and text_ are not
// yet set while the base is being constructed. The id is copied from the edited rule, which is how
// the owner recognises the rule to replace.
ReplacementEditorSheet::ReplacementEditorSheet(Parts parts, const ReplacementEntry& entry,
                                               std::function<void(const ReplacementEntry&)> onSave,
                                               QWidget* parent)
    : EditorSheet(tr("Replacement"), tr("Register the phrase you say and the text it becomes."), parts.content,
                  parts.counter,
                  [id = entry.id, trigger = parts.trigger, text = parts.text, onSave = std::move(onSave)] {
                    if (onSave) onSave(ReplacementEntry{id, trigger->text(), text->toPlainText()});
                  },
                  parent),
      trigger_(parts.trigger),
      hint_(parts.hint),
      text_(parts.text),
      counter_(parts.counter) {
  setObjectName(QStringLiteral("ReplacementEditorSheet"));
  // Filled before the connections, so the half-filled sheet is not evaluated; the single call at
  // the end sets the first state.
  trigger_->setText(entry.replace);
  text_->setPlainText(entry.with);
  connect(trigger_, &QLineEdit::textChanged, this, &ReplacementEditorSheet::draftChanged);
  connect(text_, &QPlainTextEdit::textChanged, this, &ReplacementEditorSheet::draftChanged);
  draftChanged();
}

// Line breaks at the end are free: 2000 characters followed by two of them still count as 2000 and
// pass. An empty replacement counts 0 and passes too.
bool ReplacementEditorSheet::canSave(const QString& replace, const QString& with) {
  return isValidReplacementTrigger(replace) && scalarCountIgnoringTrailingNewlines(with) <= kReplacementTextLimit;
}

// The empty check comes first so that a new rule does not open with a warning. After it, length
// tells the two faults apart: three spaces count 3, within 64, so text is asked for; 65 letters
// get the limit.
std::optional<QString> ReplacementEditorSheet::triggerHint(const QString& replace) {
  if (replace.isEmpty() || isValidReplacementTrigger(replace)) return std::nullopt;
  if (scalarCountIgnoringTrailingNewlines(replace) <= kReplacementTriggerLimit) return tr("Enter the text to replace.");
  return tr("Use at most %1 characters.").arg(kReplacementTriggerLimit);
}

void ReplacementEditorSheet::draftChanged() {
  const QString replace = trigger_->text();
  const QString with = text_->toPlainText();
  const std::optional<QString> hint = triggerHint(replace);
  hint_->setText(hint.value_or(QString()));
  hint_->setVisible(hint.has_value());
  // Uses the same count as canSave(), so the number shown and the Save button cannot disagree
  // about the limit.
  counter_->setCount(scalarCountIgnoringTrailingNewlines(with), kReplacementTextLimit);
  setSaveDisabled(!canSave(replace, with));
}

}  // namespace sorvane
