#pragma once
// The editor of the spoken start phrase of hands-free dictation: one line, a hint while the phrase is too short to
// be safe, and a note that an empty phrase goes back to the default. "Save" is disabled while the phrase is too
// short and hands the text over exactly as typed (the owner stores it through AppSettings::setWakeWordPhrase).
// Main thread only.

#include "src/ui/settings/EditorSheet.h"

class QLabel;
class QLineEdit;

namespace sorvane {

class WakeWordEditorSheet : public EditorSheet {
  Q_OBJECT
 public:
  static constexpr int64_t kMinCharacters = 3;

  WakeWordEditorSheet(const QString& draft, std::function<void(const QString&)> onSave, QWidget* parent = nullptr);

  // False for a phrase that is empty after trimming (it selects the default phrase); else whether its normalised
  // form has fewer than 3 characters (grapheme clusters).
  static bool isTooShort(const QString& draft);

  QLineEdit* field() const { return field_; }
  QLabel* tooShortHint() const { return hint_; }

 private:
  struct Parts {
    QWidget* content;
    QLineEdit* field;
    QLabel* hint;
  };
  static Parts makeParts();
  WakeWordEditorSheet(Parts parts, const QString& draft, std::function<void(const QString&)> onSave,
                      QWidget* parent);
  void draftChanged();

  QLineEdit* field_;
  QLabel* hint_;
};

}  // namespace sorvane
