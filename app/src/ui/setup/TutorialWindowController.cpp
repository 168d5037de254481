/*
 * Puts the tutorial view in a fixed-size window and turns that window's events into the owner's
 * two callbacks. buildWindow() installs the hooks; closing the window, which the model's onFinish
 * also does, leads to windowClosed(), where they are removed before the owner hears the result.
 * The callbacks are looked up when an event arrives, so the owner may set them after the window is
 * built.
 */
#include "src/ui/setup/TutorialWindowController.h"

#include "src/delivery/SelectionReader.h"
#include "src/ui/CloseReportingWindow.h"
#include "src/ui/setup/TutorialView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

namespace {
// Reports activation changes too.
class TutorialWindow : public CloseReportingWindow {
 public:
  std::function<void(bool)> activeChanged;

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange) {
      // Calls a copy, so a handler that clears activeChanged does not destroy the function it is
      // running in.
      if (auto report = activeChanged) report(isActiveWindow());
    }
  }
};

// The unchecked cast holds because buildWindow() is the only place that sets window_, always to a
// TutorialWindow.
TutorialWindow* asTutorialWindow(QWidget* window) { return static_cast<TutorialWindow*>(window); }
}  // namespace

TutorialWindowController::TutorialWindowController(VoiceBarState* barState, platform::UserDefaults& defaults,
                                                   platform::Scheduler& scheduler)
    : model_(/*fullList=*/true, barState, defaults), scheduler_(scheduler) {
  model_.onFinish = [this] {
    if (window_) window_->close();
  };
}

TutorialWindowController::~TutorialWindowController() {
  if (TutorialWindow* window = asTutorialWindow(window_.data())) {
    // Both hooks capture the controller, and the window lives on until the deferred deletion, so
    // they must go first.
    window->activeChanged = nullptr;
    window->closed = nullptr;
    window->deleteLater();  // this may run inside one of the window's own events
  }
}

TutorialView* TutorialWindowController::view() const { return view_; }

int TutorialWindowController::contentHeight(std::optional<int> availableHeight) {
  if (!availableHeight) return 620;
  // 600 available gives 520; 400 would give 320 and is raised to 360; 1080 would give 1000 and is
  // cut to 620.
  return std::clamp(*availableHeight - 80, 360, 620);
}

void TutorialWindowController::buildWindow() {
  if (window_) return;
  auto* window = new TutorialWindow;
  window->setObjectName(QStringLiteral("TutorialWindow"));
  window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  //: Tutorial: window title
  window->setWindowTitle(QObject::tr("Getting Started"));
  std::optional<int> available;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) available = screen->availableGeometry().height();
  const QSize size(kWidth, contentHeight(available));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* view = new TutorialView(model_, size, scheduler_, window);
  layout->addWidget(view);
  window->setFixedSize(size);
  window->activeChanged = [this](bool active) {
    if (onKeyWindowChange) onKeyWindowChange(active);
  };
  window->closed = [this] { windowClosed(); };
  window_ = window;
  view_ = view;
}

void TutorialWindowController::windowClosed() {
  if (onKeyWindowChange) onKeyWindowChange(false);
  // The override is set through a static function rather than on this object, so it is reset here,
  // before onClose can destroy the controller.
  delivery::SelectionReader::setSelectionOverride(nullptr);
  if (TutorialWindow* window = asTutorialWindow(window_.data())) {
    window->activeChanged = nullptr;
    window->closed = nullptr;
  }
  if (onClose) onClose(model_.completed());  // may destroy this controller: nothing after it
}

}  // namespace sorvane
