#include "src/ui/settings/SettingsWindowController.h"

#include "src/ui/CloseReportingWindow.h"
#include "src/ui/panels/CenterOnScreen.h"

#include <QLabel>
#include <QVBoxLayout>

namespace sorvane {

SettingsWindowController::SettingsWindowController(UsageDashboardService& dashboard, platform::Displays& displays)
    : dashboard_(dashboard), displays_(displays) {}

SettingsWindowController::~SettingsWindowController() {
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    window->closed = nullptr;
    window->deleteLater();
  }
}

void SettingsWindowController::show() {
  if (!window_) {
    auto* window = new CloseReportingWindow;
    window->closed = [this] {
      if (onClose) onClose();
    };
    window->setObjectName(QStringLiteral("SettingsWindow"));
    window->setWindowTitle(QObject::tr("Settings"));
    auto* layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(QObject::tr("Settings"), window));
    window->resize(640, 480);
    window_ = window;
  }
  centerOnScreen(window_, displays_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

}  // namespace sorvane
