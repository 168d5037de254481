/*
 * Builds the settings window at the first show, raises it at later ones and passes the events of
 * its panes on to the controller's public closures. The window is deleted later than the
 * controller, so its closures reach the controller only through a weak pointer that expires first.
 */
#include "src/ui/settings/SettingsWindowController.h"

#include "src/ui/CloseReportingWindow.h"
#include "src/ui/panels/BringToFront.h"
#include "src/ui/settings/SettingsView.h"

#include <QVBoxLayout>

namespace sorvane {

namespace {

// Calls the controller's closure `member` if the controller still lives and the closure is set at that moment.
template <class... Args>
auto forward(std::weak_ptr<SettingsWindowController*> weak,
             std::function<void(Args...)> SettingsWindowController::*member) {
  // Keeps a pointer to the member instead of a copy of its function, so that a closure assigned
  // later is found.
  return [weak = std::move(weak), member](Args... args) {
    // The shared pointer owns only a cell with the controller's address: the lock tells whether
    // the controller's destructor has begun, but does not keep the controller alive.
    const auto self = weak.lock();
    if (!self) return;
    if (const auto& closure = (*self)->*member) closure(args...);
  };
}

}  // namespace

SettingsWindowController::SettingsWindowController(SettingsServices services)
    : services_(std::move(services)), self_(std::make_shared<SettingsWindowController*>(this)) {}

SettingsWindowController::~SettingsWindowController() {
  // Goes first, so that from here on each forwarding closure finds nothing and returns.
  self_.reset();
  // The cast holds because buildWindow is the only place that sets window_, and it makes a
  // CloseReportingWindow. The pointer is null when no window was ever built or the window is
  // already gone.
  if (auto* window = static_cast<CloseReportingWindow*>(window_.data())) {
    window->closed = nullptr;
    window->deleteLater();
  }
}

void SettingsWindowController::buildWindow() {
  const std::weak_ptr<SettingsWindowController*> weak = self_;
  auto* window = new CloseReportingWindow;
  window->closed = forward(weak, &SettingsWindowController::onClose);
  window->setObjectName(QStringLiteral("SettingsWindow"));
  window->setWindowTitle(QObject::tr("Settings"));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // The closures are matched to the struct by position. Three of them have the same type, so
  // swapping two of those would still compile and send events to the wrong place; keep the order
  // of SettingsView::Closures.
  view_ = new SettingsView(state_, services_,
                           SettingsView::Closures{
                               forward(weak, &SettingsWindowController::onDockVisibilityChange),
                               forward(weak, &SettingsWindowController::onGlossaryChange),
                               forward(weak, &SettingsWindowController::onLivePreviewSettingsChange),
                               forward(weak, &SettingsWindowController::onWakeWordChanged),
                               forward(weak, &SettingsWindowController::onPreRollChanged),
                           },
                           window);
  layout->addWidget(view_);
  window->setMinimumSize(720, 520);
  window->setMaximumSize(720, 700);
  window->resize(720, 520);
  window_ = window;
}

void SettingsWindowController::show() {
  // window_ is a QPointer and turns null if the window is deleted elsewhere, in which case the
  // next show builds a new one.
  if (!window_) buildWindow();
  if (!window_) return;
  state_.renewAppearanceToken();
  bringToFront(window_, services_.displays);
}

}  // namespace sorvane
