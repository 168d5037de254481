#pragma once
// Awaits a delay on a Scheduler inside a coroutine:
//   co_await SchedulerDelay(scheduler, 100ms);
// The coroutine resumes from the scheduler's timer, on the thread that awaited. Tests move a manual clock instead of
// waiting.

#include "platform/Scheduler.h"

#include <coroutine>
#include <memory>

namespace sorvane {

class SchedulerDelay {
 public:
  SchedulerDelay(platform::Scheduler& scheduler, platform::Scheduler::Duration delay)
      : scheduler_(scheduler), delay_(delay) {}

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting) {
    timer_ = scheduler_.singleShot(delay_, [waiting] { waiting.resume(); });
  }
  void await_resume() noexcept {}

 private:
  platform::Scheduler& scheduler_;
  platform::Scheduler::Duration delay_;
  std::unique_ptr<platform::Timer> timer_;
};

}  // namespace sorvane
