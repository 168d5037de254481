#pragma once
// Workspace for tests: the application in front, the windows on screen and their pictures are what the test sets.

#include "platform/Workspace.h"

#include <map>

namespace sorvane::platform {

class FakeWorkspace final : public Workspace {
 public:
  std::optional<RunningApplication> frontmost;
  int64_t own = 4242;
  quillon::Expected<std::vector<WindowOnScreen>, QString> windows = std::vector<WindowOnScreen>{};
  std::map<uint64_t, QImage> pictures;  // by window id; a window without one fails to grab
  std::vector<uint64_t> grabbed;

  std::optional<RunningApplication> frontmostApplication() override { return frontmost; }
  int64_t ownPid() const override { return own; }
  quillon::Expected<std::vector<WindowOnScreen>, QString> windowsOnScreen() override { return windows; }
  quillon::Expected<QImage, QString> grabWindow(const WindowOnScreen& window) override {
    grabbed.push_back(window.id);
    auto it = pictures.find(window.id);
    if (it == pictures.end()) return quillon::unexpected(QStringLiteral("window is gone"));
    return it->second;
  }
};

}  // namespace sorvane::platform
