/*
 * Places a window by the owner's origin rule and tells its own moves from the user's. The timer's
 * tick() compares the window's display with the pointer's and calls moveToMouseScreen() when they
 * differ; a change of displays calls it directly. MoveWatcher reports moves to windowMoved(),
 * which ignores those inside a begin/end pair and may mark the rest as a drag. That mark can then
 * hold the window where it is.
 */
#include "src/ui/panels/CursorDisplayFollower.h"

#include "src/ui/panels/ScreenPlacement.h"

#include <QEvent>

namespace sorvane {

// Sees the followed window's moves synchronously (Qt sends Move from inside move() and setGeometry()) and the
// displays' changes on a later turn; it lives exactly as long as the follower.
class CursorDisplayFollower::MoveWatcher : public QObject {
 public:
  explicit MoveWatcher(CursorDisplayFollower& follower) : follower_(follower) {
    if (follower.window_) follower.window_->installEventFilter(this);
    connect(&follower.displays_, &platform::Displays::changed, this, [this] { follower_.moveToMouseScreen(); });
  }
  ~MoveWatcher() override {
    // The window may have been destroyed before the follower; window_ is then null.
    if (follower_.window_) follower_.window_->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Move && watched == follower_.window_) follower_.windowMoved();
    return false;
  }

 private:
  CursorDisplayFollower& follower_;
};

CursorDisplayFollower::CursorDisplayFollower(QWidget* window, OriginProvider originProvider,
                                             platform::Displays& displays, platform::Scheduler& scheduler)
    : window_(window), originProvider_(std::move(originProvider)), displays_(displays), scheduler_(scheduler) {
  // The watcher already sees the first placement, which is not taken for a drag because it runs
  // inside a begin/end pair.
  watcher_ = std::make_unique<MoveWatcher>(*this);
  moveToMouseScreen();
  timer_ = scheduler_.repeating(followInterval, [this] { tick(); });
}

CursorDisplayFollower::~CursorDisplayFollower() {
  // The poll stops first, then the watcher goes while window_, which its destructor reads, still
  // exists.
  timer_.reset();
  watcher_.reset();
}

std::optional<platform::Display> CursorDisplayFollower::mouseScreen() const {
  return displayUnderPointer(displays_.displays(), displays_.mouseLocation(), displays_.keyWindowDisplay());
}

void CursorDisplayFollower::moveToMouseScreen() {
  if (!window_) return;
  const std::optional<platform::Display> screen = mouseScreen();
  if (!screen) return;
  const platform::ScreenRect visible = screen->visibleFrame;
  const platform::ScreenRect frame = displays_.frameOf(*window_);
  // A drag holds only on the display it was made on. Once the pointer is on another display, the
  // window's centre lies outside that visible frame, so the mark is cleared and the origin rule
  // applies again.
  if (userDragged_ && visible.contains(frame.center())) return;
  userDragged_ = false;
  const platform::ScreenPoint origin = originProvider_(frame, visible);
  beginProgrammaticMove();
  displays_.setFrameOrigin(*window_, origin);
  endProgrammaticMove();
}

void CursorDisplayFollower::beginProgrammaticMove() { ++programmaticMoveDepth_; }

// The depth lets pairs nest, and an extra end cannot take it below zero. The origin is read back
// from the window instead of taken from the request, so later moves are measured from where it
// really ended up.
void CursorDisplayFollower::endProgrammaticMove() {
  if (programmaticMoveDepth_ > 0) --programmaticMoveDepth_;
  lastProgrammaticOrigin_ =
      window_ ? std::optional<platform::ScreenPoint>(displays_.frameOf(*window_).origin()) : std::nullopt;
}

void CursorDisplayFollower::tick() {
  // Runs before the visibility check, so the owner's poll continues while the window is hidden.
  if (onPoll) onPoll();
  if (!window_ || !window_->isVisible()) return;
  const std::vector<platform::Display> all = displays_.displays();  // read once: with several monitors it asks X
  const std::optional<platform::Display> pointer =
      displayUnderPointer(all, displays_.mouseLocation(), displays_.keyWindowDisplay());
  if (!pointer) return;
  const std::optional<platform::Display> current = displayHolding(all, displays_.frameOf(*window_));
  const std::optional<QString> currentName = current ? std::optional<QString>(current->name) : std::nullopt;
  // A window on no display has no name, which differs from any display's name and so brings it
  // back.
  if (currentName != std::optional<QString>(pointer->name)) moveToMouseScreen();
}

void CursorDisplayFollower::windowMoved() {
  if (!window_ || programmaticMoveDepth_ > 0) return;
  // With no recorded origin any move counts as a drag; otherwise a distance of exactly 5 does not
  // yet.
  if (!lastProgrammaticOrigin_ ||
      platform::distance(displays_.frameOf(*window_).origin(), *lastProgrammaticOrigin_) > dragThreshold)
    userDragged_ = true;
}

}  // namespace sorvane
