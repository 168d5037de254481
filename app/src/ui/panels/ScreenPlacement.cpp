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

ScreenPoint balloonOrigin(const ScreenRect& anchor, const ScreenRect& visible) {
  constexpr double width = 380, height = 100, gap = 8, margin = 8;
  double x = std::max(anchor.midX() - width / 2, visible.minX() + margin);
  x = std::min(x, visible.maxX() - width - margin);
  const double y = std::min(anchor.maxY() + gap, visible.maxY() - height - margin);
  return {x, y};
}

ScreenPoint historyPanelOrigin(const ScreenRect& frame, const ScreenRect& visible) {
  return {visible.maxX() - frame.width - 20, visible.maxY() - frame.height - 20};
}

}  // namespace sorvane
