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
  explicit SettingsWindow(std::function<void()> closed) : closed_(std::move(closed)) {}

 protected:
  void closeEvent(QCloseEvent* event) override {
    QWidget::closeEvent(event);
    if (closed_) closed_();
  }

 private:
  std::function<void()> closed_;
};
}  // namespace

SettingsWindowController::SettingsWindowController(UsageDashboardService& dashboard) : dashboard_(dashboard) {}

SettingsWindowController::~SettingsWindowController() { delete window_.data(); }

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
