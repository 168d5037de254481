#include "src/ui/settings/SettingsWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

namespace {
// Reports its closing to the controller's onClose.
class SettingsWindow : public QWidget {
 public:
  explicit SettingsWindow(std::function<void()> onClosed) : closed(std::move(onClosed)) {}
  std::function<void()> closed;

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (closed) closed();
  }
};
}  // namespace

SettingsWindowController::SettingsWindowController(UsageDashboardService& dashboard) : dashboard_(dashboard) {}

SettingsWindowController::~SettingsWindowController() {
  if (auto* window = static_cast<SettingsWindow*>(window_.data())) {
    window->closed = nullptr;
    window->deleteLater();
  }
}

void SettingsWindowController::show() {
  if (!window_) {
    auto* window = new SettingsWindow([this] {
      if (onClose) onClose();
    });
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(QObject::tr("Settings"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QObject::tr("Settings"), window));
    window->resize(640, 480);
    window_ = window;
  }
  centerOnScreen(window_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace sorvane
