#include "src/ui/setup/TutorialWindowController.h"

#include "src/ui/CloseReportingWindow.h"

#include <QEvent>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

namespace {
// Reports activation changes too.
class TutorialWindow : public CloseReportingWindow {
 public:
  std::function<void(bool)> activeChanged;

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && activeChanged) activeChanged(isActiveWindow());
  }
};
}  // namespace

TutorialWindowController::TutorialWindowController(VoiceBarState& barState) : barState_(barState) {}

TutorialWindowController::~TutorialWindowController() {
  if (auto* window = static_cast<TutorialWindow*>(window_.data())) {
    window->activeChanged = nullptr;
    window->closed = nullptr;
    window->deleteLater();  // this may run inside one of the window's own events
  }
}

void TutorialWindowController::buildWindow() {
  if (window_) return;
  auto* window = new TutorialWindow;
  window->setObjectName(QStringLiteral("TutorialWindow"));
  window->setWindowTitle(QObject::tr("Getting Started"));
  window->activeChanged = [this](bool active) {
    if (onKeyWindowChange) onKeyWindowChange(active);
  };
  window->closed = [this] { windowClosed(); };
  auto* layout = new QVBoxLayout(window);
  auto* done = new QPushButton(QObject::tr("Done"), window);
  done->setObjectName(QStringLiteral("completeTutorial"));
  layout->addWidget(done);
  QObject::connect(done, &QPushButton::clicked, window, [this] { complete(); });
  window->resize(720, 520);
  window_ = window;
}

void TutorialWindowController::complete() {
  completed_ = true;
  if (window_) window_->close();
}

void TutorialWindowController::windowClosed() {
  if (closeReported_) return;
  closeReported_ = true;
  if (onKeyWindowChange) onKeyWindowChange(false);
  if (onClose) onClose(completed_);  // may destroy this controller: nothing after it
}

}  // namespace sorvane
