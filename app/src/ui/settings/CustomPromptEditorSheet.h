#pragma once
// The editor of the custom prompt added to every language-model correction: a multi-line editor with a counter of
// its Unicode scalars (trailing line breaks not counted) against 2000; "Save" is disabled above 2000 and hands the
// text over exactly as typed. Main thread only.

#include "src/ui/settings/EditorSheet.h"

class QPlainTextEdit;

namespace sorvane {

class CharacterCountLabel;

class CustomPromptEditorSheet : public EditorSheet {
  Q_OBJECT
 public:
  static constexpr int64_t kMaxScalars = 2000;

  CustomPromptEditorSheet(const QString& draft, std::function<void(const QString&)> onSave,
                          QWidget* parent = nullptr);

  QPlainTextEdit* editor() const { return editor_; }
  CharacterCountLabel* counter() const { return counter_; }

 private:
  struct Parts {
    QPlainTextEdit* editor;
    CharacterCountLabel* counter;
  };
  CustomPromptEditorSheet(Parts parts, const QString& draft, std::function<void(const QString&)> onSave,
                          QWidget* parent);
  void draftChanged();

  QPlainTextEdit* editor_;
  CharacterCountLabel* counter_;
};

}  // namespace sorvane
