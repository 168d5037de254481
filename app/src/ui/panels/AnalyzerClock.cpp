/*
 * Smooths the voice level by elapsed time rather than by frame count, so the animation behaves
 * alike at different frame rates.
 */
#include "src/ui/panels/AnalyzerClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace sorvane {

namespace {
double seconds(platform::Scheduler::Duration d) { return std::chrono::duration<double>(d).count(); }
}  // namespace

double AnalyzerClock::update(platform::Scheduler::TimePoint now, float target) {
  if (!startDate_) startDate_ = now;
  const double dt = seconds(now - lastDate_.value_or(now));
  lastDate_ = now;
  if (dt > 0) {
    // After 0.0985 s alpha is about 0.63, so a level at 0 with target 1 moves to 0.63.
    const float alpha = float(1 - std::exp(-dt / timeConstant));
    displayAmplitude_ = displayAmplitude_ + (target - displayAmplitude_) * alpha;
  }
  // std::clamp would let NaN through, so it is tested first. A level of 0.5 gives 0.675.
  const float c = std::isnan(displayAmplitude_) ? 0.f : std::clamp(displayAmplitude_, 0.f, 1.f);
  return double(c) * 0.65 + 0.35;
}

double AnalyzerClock::elapsed(platform::Scheduler::TimePoint now) const {
  return startDate_ ? seconds(now - *startDate_) : 0;
}

}  // namespace sorvane
