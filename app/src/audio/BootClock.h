#pragma once
// A monotonic clock that keeps counting while the machine is suspended (CLOCK_BOOTTIME), so that time spent
// asleep counts toward how old captured audio is. Meets the standard clock requirements.
// Thread-safety: now() may be called from any thread.

#include <chrono>

namespace sorvane::audio {

struct BootClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept;
};

}  // namespace sorvane::audio
