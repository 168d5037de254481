/*
 * Chooses displays and computes window origins from plain values, without touching a window. Since
 * y points upward, an origin is a frame's bottom-left corner, minY is the bottom edge and maxY the
 * top. The three overlays above the bar share aboveAnchor and differ only in size and gap.
 */
#include "src/ui/panels/ScreenPlacement.h"

#include <algorithm>

namespace sorvane {

using platform::Display;
using platform::ScreenPoint;
using platform::ScreenRect;

std::optional<Display> displayContaining(const std::vector<Display>& displays, ScreenPoint point) {
  for (const Display& display : displays)
    if (display.frame.contains(point)) return display;
  return std::nullopt;
}

std::optional<Display> displayUnderPointer(const std::vector<Display>& displays, ScreenPoint point,
                                           const std::optional<QString>& mainDisplay) {
  if (auto display = displayContaining(displays, point)) return display;
  if (mainDisplay)
    for (const Display& display : displays)
      if (display.name == *mainDisplay) return display;
  if (displays.empty()) return std::nullopt;
  return displays.front();
}

std::optional<Display> displayHolding(const std::vector<Display>& displays, const ScreenRect& frame) {
  std::optional<Display> best;
  double bestArea = 0;
  for (const Display& display : displays) {
    const double area = display.frame.intersectionArea(frame);
    // The strict comparison keeps the first of equal displays and leaves the result empty when
    // nothing overlaps.
    if (area > bestArea) {
      bestArea = area;
      best = display;
    }
  }
  return best;
}

ScreenPoint centeredOrigin(platform::ScreenSize size, const ScreenRect& visible) {
  return {visible.midX() - size.width / 2, visible.midY() - size.height / 2};
}

ScreenPoint voiceBarOrigin(const ScreenRect& frame, const ScreenRect& visible) {
  return {visible.midX() - frame.width / 2, visible.minY() + 20};
}

namespace {

// A frame of width x height centred on `anchor`, its bottom edge `gap` above the anchor's top, at least `margin`
// inside the visible frame on the left, the top and (winning when the frame is too narrow) the right.
ScreenPoint aboveAnchor(double width, double height, double gap, const ScreenRect& anchor, const ScreenRect& visible) {
  constexpr double margin = 8;
  // With a visible frame from 0 to 1920, a width of 380 and an anchor centred at 100, x would be
  // -90 and is raised to 8. The next line caps it at 1920 - 380 - 8 = 1532, and being applied
  // last, that limit wins.
  double x = std::max(anchor.midX() - width / 2, visible.minX() + margin);
  x = std::min(x, visible.maxX() - width - margin);
  // For a height of 100, an anchor top at 1000 and a visible top at 1040, the cap of 932 beats
  // 1008, so the frame then overlaps the anchor.
  const double y = std::min(anchor.maxY() + gap, visible.maxY() - height - margin);
  return {x, y};
}

}  // namespace

ScreenPoint balloonOrigin(const ScreenRect& anchor, const ScreenRect& visible) {
  // The size is fixed here, so a window of another width would sit off centre.
  return aboveAnchor(380, 100, 8, anchor, visible);
}

ScreenPoint livePreviewOrigin(const ScreenRect& anchor, const ScreenRect& visible, double height) {
  // The height matters only for the top limit; until that applies, the bottom edge stays put as
  // the preview grows.
  return aboveAnchor(380, height, 8, anchor, visible);
}

ScreenPoint selectEditPillOrigin(const ScreenRect& anchor, const ScreenRect& visible) {
  return aboveAnchor(240, 26, 12, anchor, visible);
}

ScreenPoint historyPanelOrigin(const ScreenRect& frame, const ScreenRect& visible) {
  // A 300 x 400 panel on a visible frame of 1920 x 1040 starting at 0 gets the origin (1600, 620).
  return {visible.maxX() - frame.width - 20, visible.maxY() - frame.height - 20};
}

}  // namespace sorvane
