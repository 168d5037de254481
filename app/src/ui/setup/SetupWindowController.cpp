#include "src/ui/setup/SetupWindowController.h"

#include <QPushButton>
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
  auto* layout = new QVBoxLayout(window);
  auto* done = new QPushButton(QObject::tr("Get Started"), window);
  done->setObjectName(QStringLiteral("finishSetup"));
  layout->addWidget(done);
  QObject::connect(done, &QPushButton::clicked, window, [this] { finish(); });
  window->closed = [this] {
    if (onClose) onClose();
  };
  window_ = window;
}

void SetupWindowController::finish() { viewModel_->finish(); }

}  // namespace sorvane
