#pragma once
// Whether our windows appear in the taskbar and the window switchers: the application's presence beside its tray
// icon. Only ordinary windows and dialogs follow it (floating panels and menus never appear there), windows shown
// later included. Main thread only.

namespace sorvane::platform {

class TaskbarPresence {
 public:
  virtual ~TaskbarPresence() = default;

  // Shown is the start.
  virtual void setShown(bool shown) = 0;
  virtual bool isShown() const = 0;
};

}  // namespace sorvane::platform
