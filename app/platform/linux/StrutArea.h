#pragma once
// What the docks of an X11 desktop leave free of one monitor: the monitor's rectangle without every
// _NET_WM_STRUT_PARTIAL reservation that overlaps it. Pure; y-down root-window pixels.

#include <QRect>
#include <QSize>

#include <array>
#include <cstdint>
#include <vector>

namespace sorvane::platform {

// The twelve cardinals of _NET_WM_STRUT_PARTIAL: left, right, top, bottom, left_start_y, left_end_y,
// right_start_y, right_end_y, top_start_x, top_end_x, bottom_start_x, bottom_end_x.
using StrutPartial = std::array<uint32_t, 12>;

// `monitor` shrunk by each reservation that overlaps it, from the side the reservation is on; `root` is the size of
// the root window the reservations are measured from.
QRect areaLeftByStruts(const QRect& monitor, const QSize& root, const std::vector<StrutPartial>& struts);

}  // namespace sorvane::platform
