#pragma once
// What the application delegate uses of the global-shortcut handler: start and stop of its monitors, the local
// monitors while one of our windows has the keyboard, the dictation state it decides by, and its two callbacks.
// Main thread only.

#include "src/core/Types.h"

#include <chrono>
#include <functional>
#include <optional>

namespace sorvane {

class KeyControl {
 public:
  virtual ~KeyControl() = default;

  virtual void start() = 0;
  virtual void stop() = 0;
  virtual void setLocalMonitorsEnabled(bool enabled) = 0;
  virtual void setCurrentAppState(const AppState& state) = 0;

  // When the push key went up for the last stop this handler sent (the input event's own time, else the moment it
  // was handled); no value before the first.
  std::optional<std::chrono::steady_clock::time_point> pushKeyReleasedAt() const { return pushKeyReleasedAt_; }

  std::function<void(KeyAction)> onAction;
  std::function<void()> onDismissBalloon;

 protected:
  std::optional<std::chrono::steady_clock::time_point> pushKeyReleasedAt_;
};

}  // namespace sorvane
