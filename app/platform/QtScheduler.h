#pragma once
// Scheduler over QTimer (precise timers) and std::chrono::steady_clock. Each timer runs on the thread that
// created it, which needs a running Qt event loop. The scheduler holds no state: timers outlive it.

#include "platform/Scheduler.h"

namespace sorvane::platform {

class QtScheduler final : public Scheduler {
 public:
  TimePoint now() const override;
  [[nodiscard]] std::unique_ptr<Timer> singleShot(Duration delay, std::function<void()> action) override;
  [[nodiscard]] std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) override;
};

}  // namespace sorvane::platform
