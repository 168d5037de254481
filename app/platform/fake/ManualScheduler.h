#pragma once
// Scheduler for tests: the clock stands still until the test moves it, and timers fire only while it does.
//
//   ManualScheduler s;
//   auto t = s.singleShot(200ms, [] { ... });
//   s.advance(150ms);   // nothing
//   s.advance(50ms);    // the action runs with now() == start + 200 ms
//
// advance() runs the timers that fall due on the way in order of due time (ties in the order they were
// scheduled), each with now() set to its due time; timers that an action schedules run too when they fall due
// before the end of the span. Single-threaded: use it from one thread.

#include "platform/Scheduler.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace sorvane::platform {

class ManualScheduler final : public Scheduler {
 public:
  // The clock starts at `start` (by default one hour past the clock's epoch, so that now() - 1 s is still valid).
  explicit ManualScheduler(TimePoint start = TimePoint{} + std::chrono::hours(1));
  ~ManualScheduler() override;

  TimePoint now() const override;
  [[nodiscard]] std::unique_ptr<Timer> singleShot(Duration delay, std::function<void()> action) override;
  [[nodiscard]] std::unique_ptr<Timer> repeating(Duration interval, std::function<void()> action) override;

  // Moves the clock forward by `by` (at least zero), firing the timers due on the way.
  void advance(Duration by);
  // Moves the clock to `when` (no move when it lies in the past), firing the timers due on the way.
  void advanceTo(TimePoint when);
  // Fires the timers due at now() without moving the clock.
  void runDue() { advance(Duration::zero()); }

  // Timers that may still fire.
  std::size_t pendingCount() const;
  // Due time of the next timer to fire, if any.
  std::optional<TimePoint> nextDue() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace sorvane::platform
