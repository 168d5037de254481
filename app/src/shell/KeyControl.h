#pragma once
// What the application delegate uses of the global-shortcut handler: start and stop of its monitors, the local
// monitors while one of our windows has the keyboard, the dictation state it decides by, and its two callbacks.
// Main thread only.

#include "src/core/Types.h"

#include <functional>

namespace sorvane {

class KeyControl {
 public:
  virtual ~KeyControl() = default;

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void setLocalMonitorsEnabled(bool enabled) = 0;
  virtual void setCurrentAppState(const AppState& state) = 0;

  std::function<void(KeyAction)> onAction;
  std::function<void()> onDismissBalloon;
};

}  // namespace sorvane
