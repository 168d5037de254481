#pragma once
// Whether another application fills a display with its ordinary windows: the parts of each other process's normal
// windows that lie on the display are joined (as the smallest rectangle around them), and the display counts as
// covered once one process's join equals the display's frame. Windows of `ownPid`, windows without a process, windows
// that are not normal (kept above or below, hidden, on another workspace, docks and panels) never count.

#include "platform/Workspace.h"

#include <QRect>

#include <cstdint>
#include <vector>

namespace sorvane {

bool isScreenCoveredByOtherApp(const std::vector<platform::WindowOnScreen>& windows, const QRect& displayFrame,
                               int64_t ownPid);

}  // namespace sorvane
