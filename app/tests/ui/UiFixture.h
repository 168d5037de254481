#pragma once
// What the window tests share: two fake displays side by side in screen coordinates (y upward) and a way to let
// the event loop run the queued deliveries of one turn.
//
//   A: frame (0, 0, 1440, 900), a 25-point panel at the top:     visible (0, 0, 1440, 875)
//   B: frame (1440, 0, 1920, 1080), an 80-point dock at the bottom: visible (1440, 80, 1920, 1000)

#include "platform/fake/FakeDisplays.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <ostream>

namespace sorvane::test {

inline platform::Display displayA() { return {"A", {0, 0, 1440, 900}, {0, 0, 1440, 875}}; }
inline platform::Display displayB() { return {"B", {1440, 0, 1920, 1080}, {1440, 80, 1920, 1000}}; }

// Runs what was queued so far (a display change is delivered on the next turn).
inline void nextTurn() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Lets a platform change reach Qt (one turn) and what Qt reports of it reach its listeners (queued: the next).
inline void settle() {
  for (int turn = 0; turn < 3; ++turn) nextTurn();
}

}  // namespace sorvane::test

namespace sorvane::platform {

inline void PrintTo(const ScreenPoint& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
inline void PrintTo(const ScreenRect& r, std::ostream* os) {
  *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}
inline void PrintTo(const Display& d, std::ostream* os) {
  *os << d.name.toStdString() << " frame ";
  PrintTo(d.frame, os);
  *os << " visible ";
  PrintTo(d.visibleFrame, os);
}

}  // namespace sorvane::platform
