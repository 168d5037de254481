/*
 * Builds the wizard's window on demand and connects its two endings to the owner's callbacks.
 * Finishing runs through the model, whose callback hides the window before calling onFinish;
 * closing runs through the window's closed hook to onClose.
 */
#include "src/ui/setup/SetupWindowController.h"

#include "src/ui/setup/MoveByBackground.h"
#include "src/ui/setup/SetupContainerView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace sorvane {

SetupWindowController::SetupWindowController(std::unique_ptr<SetupViewModel> viewModel, std::function<void()> finish)
    : onFinish(std::move(finish)), viewModel_(std::move(viewModel)) {
  viewModel_->onFinish = [this] {
    if (window_) window_->hide();
    if (onFinish) onFinish();
  };
}

SetupWindowController::~SetupWindowController() {
  if (!window_) return;
  // The hook captures this controller, and the window lives on until the event loop deletes it, so
  // the hook is cleared first.
  window_->closed = nullptr;
  window_->deleteLater();  // may end inside one of its own button signals
}

void SetupWindowController::show() {
  if (window_) return;
  auto* window = new CloseReportingWindow;
  window->setObjectName(QStringLiteral("SetupWindow"));
  window->setWindowTitle(QStringLiteral("Setup"));
  window->setMinimumSize(kMinimumSize);
  window->setMaximumSize(kMaximumSize);
  window->resize(kContentSize);
  // Within the screen's available area, so that the title bar stays reachable on a small screen.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QSize available = screen->availableGeometry().size();
    // The minimum is lowered first because resize() cannot go below it: with 1280×580 available,
    // the minimum becomes 1000×580 and the size 1200×580.
    window->setMinimumSize(kMinimumSize.boundedTo(available));
    window->resize(kContentSize.boundedTo(available));
  }
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new SetupContainerView(*viewModel_, window));
  moveByBackground(*window);
  window->closed = [this] {
    if (onClose) onClose();
  };
  window_ = window;
}

void SetupWindowController::finish() { viewModel_->finish(); }

}  // namespace sorvane
