/*
 * Reads CLOCK_BOOTTIME and joins its seconds and nanoseconds into one time point.
 */
#include "src/audio/BootClock.h"

#include <time.h>

namespace sorvane::audio {

BootClock::time_point BootClock::now() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return time_point(std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec));
}

}  // namespace sorvane::audio
