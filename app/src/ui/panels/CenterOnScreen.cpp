/*
 * Centres a window at once and, if it is not visible yet, leaves a helper object on it that
 * centres it again once it is on screen. The helper first waits for the widget's show event, then
 * for the exposure of its native window, and then deletes itself.
 */
#include "src/ui/panels/CenterOnScreen.h"

#include "src/ui/panels/ScreenPlacement.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace sorvane {

namespace {

void centerNow(QWidget& window, const platform::Displays& displays) {
  const std::vector<platform::Display> all = displays.displays();
  std::optional<platform::Display> display = displayContaining(all, displays.mouseLocation());
  if (!display && !all.empty()) display = all.front();
  if (!display) return;
  const platform::ScreenRect frame = displays.frameOf(window);
  displays.setFrameOrigin(window, centeredOrigin(frame.size(), display->visibleFrame));
}

// Centres its window once more on the window's first exposure after showing, then goes away.
class CenterAgainWhenMapped : public QObject {
 public:
  static constexpr const char* kName = "sorvane-center-again-when-mapped";

  // As a child of the window, the helper goes with it even if the window is never shown.
  CenterAgainWhenMapped(QWidget& window, platform::Displays& displays)
      : QObject(&window), window_(&window), displays_(&displays) {
    setObjectName(QLatin1String(kName));
    window.installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Expose events go to the QWindow, not to the widget, so the filter moves there as soon as the
    // handle exists.
    if (watched == window_ && event->type() == QEvent::Show && window_->windowHandle()) {
      window_->removeEventFilter(this);
      window_->windowHandle()->installEventFilter(this);
    } else if (window_ && watched == window_->windowHandle() && event->type() == QEvent::Expose &&
               window_->windowHandle()->isExposed()) {
      // The filter goes first, so a later exposure cannot centre the window again. deleteLater()
      // is used because the object is still inside its own event filter.
      window_->windowHandle()->removeEventFilter(this);
      if (displays_) centerNow(*window_, *displays_);
      deleteLater();
    }
    return false;
  }

 private:
  QPointer<QWidget> window_;
  QPointer<platform::Displays> displays_;
};

}  // namespace

void centerOnScreen(QWidget* window, platform::Displays& displays) {
  if (!window) return;
  centerNow(*window, displays);
  // The search by name finds a helper that is already waiting, so repeated calls before the first
  // show add no second one.
  if (!window->isVisible() && !window->findChild<QObject*>(QLatin1String(CenterAgainWhenMapped::kName),
                                                          Qt::FindDirectChildrenOnly))
    new CenterAgainWhenMapped(*window, displays);
}

}  // namespace sorvane
