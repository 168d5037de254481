#pragma once
// The key handler of a desktop without global shortcuts (no X server with XInput 2, as in a Wayland session): it
// starts, stops and follows the state without doing anything, so the rest of the application runs.

#include "src/shell/KeyControl.h"

namespace sorvane {

class NoShortcuts final : public KeyControl {
 public:
  void start() override {}
  void stop() override {}
  void setLocalMonitorsEnabled(bool) override {}
  void setCurrentAppState(const AppState&) override {}
};

}  // namespace sorvane
