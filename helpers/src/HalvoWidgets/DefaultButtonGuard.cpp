#include "HalvoWidgets/DefaultButtonGuard.h"

#include "HalvoLog/HalvoLog.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>

namespace halvo {

DefaultButtonGuard::DefaultButtonGuard(QDialog* dialog) : QObject(dialog), dialog_(dialog) {
  // On the application: key and mouse events go to the dialog's children, not to the dialog.
  qApp->installEventFilter(this);
}

void DefaultButtonGuard::lowered() {
  lowered_ = true;
  activeWhenLowered_ = dialog_->isActiveWindow();
  deactivatedSinceLowered_ = false;
}

bool DefaultButtonGuard::armed() const { return dialog_->isActiveWindow() && !lowered_; }

bool DefaultButtonGuard::eventFilter(QObject* watched, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget || widget->window() != dialog_) return false;
  switch (event->type()) {
    case QEvent::WindowDeactivate:
      if (widget == dialog_) deactivatedSinceLowered_ = true;
      break;
    case QEvent::WindowActivate:
      if (widget == dialog_ && (!activeWhenLowered_ || deactivatedSinceLowered_)) lowered_ = false;
      break;
    case QEvent::MouseButtonPress:
      lowered_ = false;  // the user clicked into it: it is in front of them
      break;
    case QEvent::KeyPress: {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if ((key == Qt::Key_Return || key == Qt::Key_Enter) && !armed()) {
        HLogInfo("Return ignored: the window is not in front of the user");
        return true;
      }
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace halvo
