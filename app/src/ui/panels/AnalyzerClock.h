#pragma once
// What the voice-level animation keeps from one frame to the next: when it started, the previous frame's time and
// the smoothed level (time constant 0.0985 s). Main thread only.

#include "platform/Scheduler.h"

#include <optional>

namespace sorvane {

class AnalyzerClock {
 public:
  static constexpr double timeConstant = 0.0985;  // seconds

  // Advances the smoothed level toward `target` by the time since the previous frame (nothing on the first frame)
  // and returns the display factor 0.35 ... 1.0.
  double update(platform::Scheduler::TimePoint now, float target);
  // Seconds since the first frame; 0 before it.
  double elapsed(platform::Scheduler::TimePoint now) const;
  float displayAmplitude() const { return displayAmplitude_; }

 private:
  std::optional<platform::Scheduler::TimePoint> startDate_;
  std::optional<platform::Scheduler::TimePoint> lastDate_;
  float displayAmplitude_ = 0;
};

}  // namespace sorvane
