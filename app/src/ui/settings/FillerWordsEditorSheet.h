#pragma once
// The sheet that edits the filler words removed from dictated text, as chips. It starts from the stored custom list
// (or the built-in words when none is stored) and stores only on "Save", through
// AppSettings::setCustomFillerWords (which removes the key when the list equals the built-in one). "Reset to
// Defaults" puts the built-in words back into the sheet without storing; "Cancel" and Escape store nothing.
// Window-modal; open it with open(). Main thread only.

#include "src/core/AppSettings.h"

#include <QDialog>

class QPushButton;

namespace sorvane {

class TokenView;

class FillerWordsEditorSheet : public QDialog {
  Q_OBJECT
 public:
  // `defaults` must outlive the sheet.
  FillerWordsEditorSheet(platform::UserDefaults& defaults, QWidget* parent = nullptr);

  TokenView& tokenView() const { return *tokenView_; }
  QPushButton* resetButton() const { return reset_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* saveButton() const { return save_; }

 private:
  AppSettings appSettings_;
  TokenView* tokenView_ = nullptr;
  QPushButton* reset_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
};

}  // namespace sorvane
