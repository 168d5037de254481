#pragma once
// The placement rules of the floating windows, as pure functions in screen coordinates (y upward; see
// platform/ScreenRect.h): which display a point or a window is on, and where a window goes on a display's visible
// frame.

#include "platform/Displays.h"
#include "platform/ScreenRect.h"

#include <optional>
#include <vector>

namespace sorvane {

// The first display, in the given order, whose frame contains `point`; none when none does.
std::optional<platform::Display> displayContaining(const std::vector<platform::Display>& displays,
                                                   platform::ScreenPoint point);

// The display the pointer at `point` is on: the first whose frame contains it; else the display named
// `mainDisplay`, when attached; else the first display; none without displays.
std::optional<platform::Display> displayUnderPointer(const std::vector<platform::Display>& displays,
                                                     platform::ScreenPoint point,
                                                     const std::optional<QString>& mainDisplay);

// The display holding the largest part of `frame` (the first of equals); none when the frame overlaps none.
std::optional<platform::Display> displayHolding(const std::vector<platform::Display>& displays,
                                                const platform::ScreenRect& frame);

// The origin that centres a frame of `size` on `visible`; not clamped (a larger frame overhangs both sides).
platform::ScreenPoint centeredOrigin(platform::ScreenSize size, const platform::ScreenRect& visible);

// The voice bar: centred horizontally on the visible frame, its bottom edge 20 above the visible frame's bottom.
platform::ScreenPoint voiceBarOrigin(const platform::ScreenRect& frame, const platform::ScreenRect& visible);

// The notice balloon (380 x 100) over the bar's anchor rectangle: centred on it, its bottom edge 8 above the anchor's
// top, at least 8 inside the visible frame on the left, the top and (winning when the frame is too narrow) the right.
platform::ScreenPoint balloonOrigin(const platform::ScreenRect& anchor, const platform::ScreenRect& visible);

// The live preview (380 wide, `height` high) over the bar's anchor rectangle: as the balloon, its bottom edge 8 above
// the anchor's top, so that it grows upward until the top limit wins.
platform::ScreenPoint livePreviewOrigin(const platform::ScreenRect& anchor, const platform::ScreenRect& visible,
                                        double height);

// The select-edit pill (240 x 26) over the bar's anchor rectangle: as the balloon, its bottom edge 12 above the
// anchor's top.
platform::ScreenPoint selectEditPillOrigin(const platform::ScreenRect& anchor, const platform::ScreenRect& visible);

// The history panel: in the visible frame's top-right corner, 20 from the right and top edges.
platform::ScreenPoint historyPanelOrigin(const platform::ScreenRect& frame, const platform::ScreenRect& visible);

}  // namespace sorvane
