#pragma once
// Timers and a monotonic clock, behind one seam so that logic with timing rules runs in tests on a manual clock.
//
// Usage:
//   std::unique_ptr<Timer> t = scheduler.singleShot(200ms, [this] { onHold(); });
//   t.reset();                      // cancels it (so does t->cancel())
//   auto tick = scheduler.repeating(33ms, [this] { onTick(); });
//   Scheduler::TimePoint started = scheduler.now();
//
// A timer's action runs on the thread that created the timer (for the Qt implementation that thread needs a
// running Qt event loop; for the application that is the main thread). A timer never fires before its delay has
// passed on now()'s clock. Destroying a Timer handle cancels the timer, also from inside the timer's own action.
// Nothing here throws, except that a repeating timer needs a positive interval (std::invalid_argument).
//
// Thread-safety: now() may be called from any thread. Create, cancel and destroy a timer on one thread.

#include <chrono>
#include <functional>
#include <memory>

namespace sorvane::platform {

// One scheduled action. While the handle lives the timer may fire; once it is gone the action never runs again.
class Timer {
 public:
  virtual ~Timer() = default;

  // Stops the timer for good. Safe more than once and from inside the action.
  virtual void cancel() = 0;
  // True until a one-shot timer has fired (its action is running or has run) or any timer is cancelled.
  virtual bool isActive() const = 0;
};

class Scheduler {
 public:
  using Clock = std::chrono::steady_clock;
  using TimePoint = Clock::time_point;
  using Duration = std::chrono::nanoseconds;

  virtual ~Scheduler() = default;

  // The monotonic clock that timers are measured against.
  virtual TimePoint now() const = 0;

  // Runs `action` once, `delay` from now (a negative delay counts as zero).
  [[nodiscard]] virtual std::unique_ptr<Timer> singleShot(Duration delay, std::function<void()> action) = 0;

  // Runs `action` every `interval` from now until the timer is cancelled. `interval` must be positive.
  [[nodiscard]] virtual std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) = 0;
};

}  // namespace sorvane::platform
