#pragma once
// The newest few samples of captured audio, kept so that a dictation can begin slightly before its shortcut.
// Samples older than half a second at the time they are taken are not handed out.
//
//   PreRollBuffer preRoll(3200);                       // 0.2 s at 16 kHz
//   preRoll.append(chunk, BootClock::now());
//   std::vector<float> lead = preRoll.take(BootClock::now());   // always leaves the buffer empty
//
// A value type without a lock: its owner serialises access.

#include "src/audio/BootClock.h"

#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace sorvane::audio {

class PreRollBuffer {
 public:
  // How old the newest kept samples may be when taken.
  static constexpr std::chrono::milliseconds kMaxAge{500};

  explicit PreRollBuffer(int capacity);

  // Keeps the newest `capacity` samples of what was kept plus the chunk; stamps the buffer with `at`. An empty
  // chunk (or a capacity of 0) changes nothing, the stamp included.
  void append(std::span<const float> chunk, BootClock::time_point at);

  // The kept samples, oldest first, when the last append was at most kMaxAge before `now`; otherwise empty.
  // The buffer is empty afterwards either way.
  std::vector<float> take(BootClock::time_point now);

  // Removes every sample and the stamp; the reserved storage stays.
  void clear();

  int capacity() const { return capacity_; }
  const std::vector<float>& samples() const { return samples_; }
  std::optional<BootClock::time_point> lastAppendedAt() const { return lastAppendedAt_; }

 private:
  int capacity_;
  std::vector<float> samples_;
  std::optional<BootClock::time_point> lastAppendedAt_;
};

}  // namespace sorvane::audio
