/*
 * Grows one rectangle per process in a single pass over the windows and stops at the first that
 * equals the display's frame.
 */
#include "src/ui/panels/ScreenCoverage.h"

#include <map>

namespace sorvane {

bool isScreenCoveredByOtherApp(const std::vector<platform::WindowOnScreen>& windows, const QRect& displayFrame,
                               int64_t ownPid) {
  if (displayFrame.isEmpty()) return false;
  std::map<int64_t, QRect> joined;
  for (const platform::WindowOnScreen& window : windows) {
    if (!window.pid || *window.pid == ownPid || !window.isNormal) continue;
    QRect part = window.frame.intersected(displayFrame);
    if (part.isEmpty()) continue;
    QRect& stored = joined[*window.pid];
    // A new map entry is a null rectangle, replaced by the first part. Two side-by-side halves of
    // one process therefore join to the full frame.
    part = stored.isNull() ? part : stored.united(part);
    if (part == displayFrame) return true;
    stored = part;
  }
  return false;
}

}  // namespace sorvane
