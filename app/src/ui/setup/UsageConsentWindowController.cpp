#include "src/ui/setup/UsageConsentWindowController.h"

#include "src/ui/CloseReportingWindow.h"
#include "src/ui/panels/CenterOnScreen.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorvane {

UsageConsentWindowController::~UsageConsentWindowController() {
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    window->closed = nullptr;
    window->deleteLater();  // this may run inside one of the window's own events
  }
}

void UsageConsentWindowController::show(std::function<void(bool)> completion) {
  completion_ = std::move(completion);
  if (!window_) {
    auto* window = new CloseReportingWindow;
    window->setObjectName(QStringLiteral("UsageConsentWindow"));
    window->setWindowTitle(QObject::tr("Usage Statistics"));
    window->closed = [this] { finish(); };
    auto* layout = new QVBoxLayout(window);
    auto* box = new QCheckBox(QObject::tr("Share anonymous usage statistics"), window);
    box->setChecked(consented_);
    QObject::connect(box, &QCheckBox::toggled, window, [this](bool on) { consented_ = on; });
    auto* next = new QPushButton(QObject::tr("Next"), window);
    next->setObjectName(QStringLiteral("consentNext"));
    QObject::connect(next, &QPushButton::clicked, window, [this] { finish(); });
    layout->addWidget(box);
    layout->addWidget(next);
    window_ = window;
  }
  centerOnScreen(window_, displays_);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void UsageConsentWindowController::finish() {
  if (finished_) return;
  finished_ = true;
  if (window_) window_->hide();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(consented_);  // may destroy this controller: nothing after it
}

void UsageConsentWindowController::close() {
  finished_ = true;
  completion_ = nullptr;
  if (window_) window_->hide();
}

}  // namespace sorvane
