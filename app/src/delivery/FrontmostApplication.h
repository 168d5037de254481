#pragma once
// The running application in front, or none when no window is active or the active one is this application's.
// Main thread.

#include "platform/Workspace.h"

#include <optional>

namespace sorvane::delivery {

std::optional<platform::RunningApplication> frontmostOtherApplication(platform::Workspace& workspace);

}  // namespace sorvane::delivery
