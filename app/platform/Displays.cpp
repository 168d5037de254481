/*
 * Mirrors y about flipLine(), which the implementation supplies. Moving a window converts its
 * whole frame, since its origin is the bottom edge in one system and the top in the other. Bursts
 * of changes fold into one queued signal.
 */
#include "platform/Displays.h"

#include <QMetaObject>
#include <QWidget>

#include <cmath>

namespace sorvane::platform {

ScreenRect Displays::fromQt(const QRect& rect) const {
  return {double(rect.x()), double(flipLine() - (rect.y() + rect.height())), double(rect.width()),
          double(rect.height())};
}

QRect Displays::toQt(const ScreenRect& rect) const {
  // Rounds edges, not sizes, so rectangles sharing an edge still meet: x 0.4 with width 10.2 gives
  // 0 to 11.
  const int left = int(std::lround(rect.minX()));
  const int right = int(std::lround(rect.maxX()));
  const int top = flipLine() - int(std::lround(rect.maxY()));
  const int bottom = flipLine() - int(std::lround(rect.minY()));
  return QRect(left, top, right - left, bottom - top);
}

ScreenPoint Displays::fromQt(const QPoint& pixel) const {
  return {double(pixel.x()), double(flipLine() - pixel.y() - 1)};
}

ScreenRect Displays::frameOf(const QWidget& window) const { return fromQt(window.frameGeometry()); }

void Displays::setFrameOrigin(QWidget& window, ScreenPoint origin) const {
  const QRect frame = window.frameGeometry();
  const QRect target = toQt(ScreenRect{origin.x, origin.y, double(frame.width()), double(frame.height())});
  window.move(target.topLeft());
}

void Displays::noteChange() {
  if (changePending_) return;
  changePending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before emitting, so a change noted by a slot queues another signal.
        changePending_ = false;
        emit changed();
      },
      Qt::QueuedConnection);
}

}  // namespace sorvane::platform
