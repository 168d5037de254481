#pragma once
// Answers the modal windows that code under test opens (alerts, the save dialog), in-process under the offscreen
// platform, and records what it saw. It looks at QApplication::activeModalWidget() from a short timer, which also
// runs inside the nested event loops of QDialog::exec().
//
//   ModalDriver driver;
//   driver.onSaveDialog = [](QFileDialog* d) { ModalDriver::choose(d, "/tmp/x/Pack.zip"); };
//   ... code that shows alerts ...
//   EXPECT_EQ(driver.alerts(), QStringList{HalvoDownloadUtil::localizedString("HalvoUnzipFailed_Message")});
//
// An alert is answered with its Yes button when it has one (the replace question of the save dialog), else with
// its first button. A save dialog without onSaveDialog is cancelled.

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace halvo::test {

class ModalDriver {
 public:
  ModalDriver() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
    timer_.start();
  }

  std::function<void(QFileDialog*)> onSaveDialog;
  // Called with each alert before it is answered.
  std::function<void(QMessageBox*)> onAlert;

  // Types the path into the dialog and presses its accept button.
  static void choose(QFileDialog* dialog, const QString& path) {
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept() checks the name and asks to replace
  }

  const QStringList& alerts() const { return alerts_; }
  int saveDialogs() const { return saveDialogs_; }

 private:
  void poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == handled_) return;
    handled_ = modal;
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
      alerts_ << box->text();
      if (onAlert) onAlert(box);
      QAbstractButton* answer = box->button(QMessageBox::Yes);
      if (!answer && !box->buttons().isEmpty()) answer = box->buttons().constFirst();
      if (answer) QTimer::singleShot(0, answer, &QAbstractButton::click);
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
      ++saveDialogs_;
      QPointer<QFileDialog> guarded(dialog);
      QTimer::singleShot(0, dialog, [this, guarded] {
        if (!guarded) return;
        if (onSaveDialog) {
          onSaveDialog(guarded);
        } else {
          guarded->reject();
        }
      });
    }
  }

  QTimer timer_;
  QPointer<QWidget> handled_;
  QStringList alerts_;
  int saveDialogs_ = 0;
};

// Runs the event loop until the condition holds or the time is up; the condition's last value.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QElapsedTimer clock;
  clock.start();
  while (!condition()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
  }
  return true;
}

}  // namespace halvo::test
