#pragma once
// When to relaunch an engine that ended by itself: at once, then after pauses that double from one second, for six
// attempts in all (about half a minute). A successful launch starts the count afresh; once the attempts are used
// up, nothing is relaunched until the count is reset (the next dictation does that).
//
// Main thread only.

#include <chrono>
#include <optional>

namespace sorvane::engine {

class EngineRelaunchPolicy {
 public:
  static constexpr int kMaxAttempts = 6;

  // The pause before the next attempt, counting it; no value once every attempt is used.
  std::optional<std::chrono::milliseconds> nextDelay();
  void reset() { attempts_ = 0; }
  int attempts() const { return attempts_; }

 private:
  int attempts_ = 0;
};

}  // namespace sorvane::engine
