#pragma once
// Keeps a dialog's Return and Enter from acting while the user cannot be looking at the dialog: the keys reach its
// default button only while the dialog is the active window, and, once the dialog has been lowered behind other
// windows, only after the user has come back to it (activated it, or, when it kept the focus while lowered, left
// it and came back; or clicked into it). Other keys and every click pass as usual.
//
//   auto* guard = new DefaultButtonGuard(dialog);   // owned by the dialog
//   dialog->lower(); guard->lowered();

#include <QObject>

class QDialog;

namespace halvo {

class DefaultButtonGuard : public QObject {
  Q_OBJECT
 public:
  explicit DefaultButtonGuard(QDialog* dialog);

  // The dialog has just been put behind other windows.
  void lowered();

  // Whether Return would reach the default button now.
  bool armed() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QDialog* dialog_;
  bool lowered_ = false;
  bool activeWhenLowered_ = false;
  bool deactivatedSinceLowered_ = false;
};

}  // namespace halvo
