#include "src/ui/panels/CursorDisplayFollower.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>

namespace sorvane {

namespace {
QScreen* screenUnderMouse() {
  if (QScreen* screen = QGuiApplication::screenAt(QCursor::pos())) return screen;
  return QGuiApplication::primaryScreen();
}
}  // namespace

CursorDisplayFollower::CursorDisplayFollower(QWidget* window,
                                             std::function<QPoint(const QRect&, const QSize&)> position)
    : window_(window), position_(std::move(position)) {}

void CursorDisplayFollower::noteUserMoved() { userMoved_ = true; }

void CursorDisplayFollower::moveToMouseScreen() {
  QScreen* screen = screenUnderMouse();
  if (!window_ || !screen) return;
  if (userMoved_ && screen->geometry().contains(window_->frameGeometry().center())) return;
  userMoved_ = false;
  window_->move(position_(screen->availableGeometry(), window_->size()));
}

void centerOnScreen(QWidget* window) {
  QScreen* screen = screenUnderMouse();
  if (!window || !screen) return;
  const QRect available = screen->availableGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(available.center() - QPoint(size.width() / 2, size.height() / 2));
}

}  // namespace sorvane
