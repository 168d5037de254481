#include "src/ui/setup/MoveByBackground.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

namespace sorvane {

namespace {

// Sees the presses that reach the window itself: those that every widget under the pointer left alone.
class BackgroundDrag final : public QObject {
 public:
  explicit BackgroundDrag(QWidget& window) : QObject(&window), window_(window) {
    setObjectName(QStringLiteral("sorvane-move-by-background"));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != &window_ || event->type() != QEvent::MouseButtonPress) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    QWindow* handle = window_.windowHandle();
    return handle && handle->startSystemMove();
  }

 private:
  QWidget& window_;
};

}  // namespace

void moveByBackground(QWidget& window) {
  if (window.findChild<QObject*>(QStringLiteral("sorvane-move-by-background"), Qt::FindDirectChildrenOnly)) return;
  window.installEventFilter(new BackgroundDrag(window));
}

}  // namespace sorvane
