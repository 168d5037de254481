#pragma once
// Taskbar presence for tests: records every change, so a test sees what the desktop was asked.

#include "platform/TaskbarPresence.h"

#include <vector>

namespace sorvane::platform {

class FakeTaskbarPresence final : public TaskbarPresence {
 public:
  std::vector<bool> changes;  // each setShown() that changed the presence, in order

  void setShown(bool shown) override {
    if (shown == shown_) return;
    shown_ = shown;
    changes.push_back(shown);
  }
  bool isShown() const override { return shown_; }

 private:
  bool shown_ = true;
};

}  // namespace sorvane::platform
