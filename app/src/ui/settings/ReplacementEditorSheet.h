#pragma once
// The editor of one replacement rule: the trigger phrase (one line, with a hint while it cannot be saved) and the
// replacement text (several lines, counted against 2000 Unicode scalars, trailing line breaks not counted). "Save"
// is enabled while the trigger is valid and the text within its limit; it hands over a rule with the edited rule's
// id and both texts exactly as typed (no trimming). The owner stores it. Main thread only.
//
//   auto* sheet = new ReplacementEditorSheet(entry, [&](const ReplacementEntry& saved) { upsert(saved); }, this);
//   sheet->setAttribute(Qt::WA_DeleteOnClose);
//   sheet->open();

#include "src/core/Types.h"
#include "src/ui/settings/EditorSheet.h"

#include <optional>

class QLabel;
class QLineEdit;
class QPlainTextEdit;

namespace sorvane {

class CharacterCountLabel;

class ReplacementEditorSheet : public EditorSheet {
  Q_OBJECT
 public:
  ReplacementEditorSheet(const ReplacementEntry& entry, std::function<void(const ReplacementEntry&)> onSave,
                         QWidget* parent = nullptr);

  // The trigger is valid (isValidReplacementTrigger) and the text has at most 2000 scalars.
  static bool canSave(const QString& replace, const QString& with);
  // None for an empty or valid trigger; "Enter the text to replace." for one made only of white space; else the
  // limit of 64 characters.
  static std::optional<QString> triggerHint(const QString& replace);

  QLineEdit* triggerField() const { return trigger_; }
  QLabel* hint() const { return hint_; }
  QPlainTextEdit* textEditor() const { return text_; }
  CharacterCountLabel* counter() const { return counter_; }

 private:
  struct Parts {
    QWidget* content;
    QLineEdit* trigger;
    QLabel* hint;
    QPlainTextEdit* text;
    CharacterCountLabel* counter;
  };
  static Parts makeParts();
  ReplacementEditorSheet(Parts parts, const ReplacementEntry& entry,
                         std::function<void(const ReplacementEntry&)> onSave, QWidget* parent);
  void draftChanged();

  QLineEdit* trigger_;
  QLabel* hint_;
  QPlainTextEdit* text_;
  CharacterCountLabel* counter_;
};

}  // namespace sorvane
