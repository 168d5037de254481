/*
 * Works out where an overlay belongs and reports when that place may have changed. Placement runs
 * in the screen coordinates of platform::Displays: the anchor rectangle is converted from Qt
 * pixels, the given origin function is applied to the display's visible frame, and the result is
 * converted back for setGeometry. The follower does not place anything itself; it only runs its
 * callback, from which the owner lays out again.
 */
#include "src/ui/panels/OverlayAnchorFollower.h"

#include "src/ui/panels/ScreenPlacement.h"

#include <QEvent>

namespace sorvane {

std::optional<platform::Display> overlayDisplay(platform::Displays& displays, QWidget* anchorWindow, QWidget& panel) {
  const std::vector<platform::Display> all = displays.displays();
  std::optional<platform::Display> display;
  if (anchorWindow) display = displayHolding(all, displays.frameOf(*anchorWindow));
  // Reached without an anchor, and also when the anchor's frame overlaps no display.
  if (!display) display = displayHolding(all, displays.frameOf(panel));
  if (!display && !all.empty()) display = all.front();
  return display;
}

void placeOverAnchor(QWidget& panel, platform::Displays& displays, const std::optional<QRect>& anchorPixels,
                     QWidget* anchorWindow, QSize size,
                     platform::ScreenPoint (*origin)(const platform::ScreenRect&, const platform::ScreenRect&)) {
  if (!anchorPixels) return;
  const std::optional<platform::Display> display = overlayDisplay(displays, anchorWindow, panel);
  if (!display) return;
  const platform::ScreenPoint at = origin(displays.fromQt(*anchorPixels), display->visibleFrame);
  panel.setGeometry(displays.toQt({at.x, at.y, double(size.width()), double(size.height())}));
}

OverlayAnchorFollower::OverlayAnchorFollower(QWidget* anchorWindow, platform::Displays& displays,
                                             std::function<void()> onChange)
    : anchor_(anchorWindow), onChange_(std::move(onChange)) {
  if (anchor_) anchor_->installEventFilter(this);
  connect(&displays, &platform::Displays::changed, this, [this] {
    if (onChange_) onChange_();
  });
}

OverlayAnchorFollower::~OverlayAnchorFollower() {
  if (anchor_) anchor_->removeEventFilter(this);
}

bool OverlayAnchorFollower::eventFilter(QObject* watched, QEvent* event) {
  if (watched == anchor_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && onChange_)
    onChange_();
  // Returning false lets the anchor handle the event itself, after the callback has run.
  return false;
}

}  // namespace sorvane
