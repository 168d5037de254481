#pragma once
// Keeps one window on the display the user works on, the display under the pointer. The owner supplies the origin
// rule; the follower places the window by it at creation, moves it to the pointer's display when the pointer goes
// to another display (seen by a poll every 0.5 s), re-places it when the displays change, and respects the user: a
// window the user dragged stays where it was dropped while its centre lies in the visible frame of the pointer's
// display.
//
//   CursorDisplayFollower follower(panel, voiceBarOrigin, displays, scheduler);  // places the panel at once
//   follower.onPoll = [this] { pollPointer(); };
//   follower.beginProgrammaticMove();
//   panel->setGeometry(...);          // every change of the window's frame in code goes inside such a pair
//   follower.endProgrammaticMove();   // for an animation: when it ends
//
// A move of the window outside a begin/end pair, more than 5 points away from where the last programmatic move
// left it, counts as a drag. Main thread only; `displays` and `scheduler` must outlive the follower. Destroying the
// follower stops its poll and subscriptions.

#include "platform/Displays.h"
#include "platform/Scheduler.h"
#include "platform/ScreenRect.h"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

class CursorDisplayFollower {
 public:
  // The window's new origin for its current frame on a display with the given visible frame.
  using OriginProvider =
      std::function<platform::ScreenPoint(const platform::ScreenRect& frame, const platform::ScreenRect& visible)>;

  static constexpr std::chrono::milliseconds followInterval{500};
  static constexpr double dragThreshold = 5;

  CursorDisplayFollower(QWidget* window, OriginProvider originProvider, platform::Displays& displays,
                        platform::Scheduler& scheduler);
  ~CursorDisplayFollower();
  CursorDisplayFollower(const CursorDisplayFollower&) = delete;
  CursorDisplayFollower& operator=(const CursorDisplayFollower&) = delete;

  // Run on every poll tick before the display check.
  std::function<void()> onPoll;

  // Places the window on the display under the pointer by the origin rule, unless the user dragged it and its
  // centre is still inside that display's visible frame.
  void moveToMouseScreen();
  void beginProgrammaticMove();
  void endProgrammaticMove();
  // The display under the pointer: the first whose frame contains it, else the display of the window that has the
  // keyboard, else the first display; none without displays.
  std::optional<platform::Display> mouseScreen() const;

  bool userDragged() const { return userDragged_; }
  QWidget* window() const { return window_; }

 private:
  class MoveWatcher;

  void tick();
  void windowMoved();

  QPointer<QWidget> window_;
  OriginProvider originProvider_;
  platform::Displays& displays_;
  platform::Scheduler& scheduler_;
  bool userDragged_ = false;
  int programmaticMoveDepth_ = 0;
  std::optional<platform::ScreenPoint> lastProgrammaticOrigin_;
  std::unique_ptr<platform::Timer> timer_;
  std::unique_ptr<MoveWatcher> watcher_;  // the window's moves and the displays' changes
};

}  // namespace sorvane
