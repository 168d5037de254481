#include "src/delivery/FrontmostApplication.h"

namespace sorvane::delivery {

std::optional<platform::RunningApplication> frontmostOtherApplication(platform::Workspace& workspace) {
  std::optional<platform::RunningApplication> front = workspace.frontmostApplication();
  if (!front || front->pid == workspace.ownPid()) return std::nullopt;
  return front;
}

}  // namespace sorvane::delivery
