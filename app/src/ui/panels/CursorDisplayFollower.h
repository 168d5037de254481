#pragma once
// Keeps a window on the display under the mouse pointer: moveToMouseScreen() puts it where its provider says on
// that display, unless the user dragged it there and it is still on that display. Main thread only.

#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

namespace sorvane {

class CursorDisplayFollower {
 public:
  // `position` gives the window's top-left corner for a display's available geometry.
  CursorDisplayFollower(QWidget* window, std::function<QPoint(const QRect& available, const QSize& size)> position);

  void moveToMouseScreen();
  // Records that the user moved the window by hand (it then stays while it is on the same display).
  void noteUserMoved();

 private:
  QPointer<QWidget> window_;
  std::function<QPoint(const QRect&, const QSize&)> position_;
  bool userMoved_ = false;
};

// Centres a window on the available geometry of the display under the mouse pointer (the primary display when there
// is none).
void centerOnScreen(QWidget* window);

}  // namespace sorvane
