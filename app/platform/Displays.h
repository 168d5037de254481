#pragma once
// The displays as the windows of the application see them: each display's frame and visible frame (the part that
// docks and panels leave free), the pointer's location, the display of the window that has the keyboard, whether a
// compositing manager blends translucent windows, and stacking one of our windows directly below another.
//
// Rectangles and points are ScreenRect and ScreenPoint (y upward, origin at the primary display's bottom-left
// corner). This seam is the only place that converts them to and from Qt's y-down global pixels:
//
//   ScreenRect frame = displays.frameOf(*window);                 // the window's frame, decoration included
//   displays.setFrameOrigin(*window, {frame.x, frame.y + 10});    // 10 up, size unchanged
//   QObject::connect(&displays, &Displays::changed, owner, [] { /* re-place */ });
//
// A pixel converts as a 1 x 1 rectangle, so the pointer's pixel always lies inside the frame of the display it is
// on (frames are half-open). Main thread only.

#include "platform/ScreenRect.h"

#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>
#include <vector>

class QWidget;

namespace sorvane::platform {

struct Display {
  QString name;  // the output's name; identifies the display while it is attached
  ScreenRect frame;
  ScreenRect visibleFrame;
  bool operator==(const Display&) const = default;
};

class Displays : public QObject {
  Q_OBJECT
 public:
  ~Displays() override = default;

  // In the system's order, the primary display first; empty when no display is attached.
  virtual std::vector<Display> displays() const = 0;
  // The pointer's location.
  virtual ScreenPoint mouseLocation() const = 0;
  // The display of the window of this application that has the keyboard; none when none has it.
  virtual std::optional<QString> keyWindowDisplay() const = 0;
  // True when a compositing manager runs, so that translucent parts of a window show what lies beneath.
  virtual bool isCompositing() const = 0;
  // Stacks the top-level `window` directly below the top-level `sibling` (both of this application).
  virtual void stackBelow(QWidget& window, QWidget& sibling) = 0;

  ScreenRect fromQt(const QRect& rect) const;
  QRect toQt(const ScreenRect& rect) const;  // edges rounded to whole pixels
  ScreenPoint fromQt(const QPoint& pixel) const;
  // The frame of a top-level window, decoration included.
  ScreenRect frameOf(const QWidget& window) const;
  // Moves a top-level window so that its frame's origin (bottom-left corner) is `origin`; the size stays.
  void setFrameOrigin(QWidget& window, ScreenPoint origin) const;

 signals:
  // A display was added or removed, the primary display changed, or a frame or visible frame changed. Always
  // delivered on a later turn of the event loop; changes seen in one turn give one signal.
  void changed();

 protected:
  // Qt's y of the primary display's bottom edge (one past its last row): screen y 0.
  virtual int flipLine() const = 0;
  // Implementations call this for every change they see.
  void noteChange();

 private:
  bool changePending_ = false;
};

}  // namespace sorvane::platform
