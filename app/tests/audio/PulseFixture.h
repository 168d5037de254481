#pragma once
// A private PulseAudio daemon with the application's real sound-server layer over it, for end-to-end tests.

#include "QtEventLoop.h"

#include "PulseDaemon.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioSource.h"
#include "platform/linux/PulseContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace sorvane::audio::test {

class PulseFixture : public ::testing::Test {
 public:
  PulseFixture() { ensureQtApp(); }

  // Writes interleaved s16 samples into a pipe source from a helper thread (the pipe takes them in real time).
  void writeAsync(const testkit::PulseDaemon::PipeSource& source, std::vector<int16_t> samples) {
    writers.emplace_back([source, samples = std::move(samples)] { testkit::PulseDaemon::write(source, samples); });
  }
  void joinWriters() {
    for (auto& w : writers)
      if (w.joinable()) w.join();
    writers.clear();
  }
  ~PulseFixture() override { joinWriters(); }

  // A record of what a sample handler received.
  struct Collected {
    std::mutex mutex;
    std::vector<float> samples;
    void add(const std::vector<float>& s) {
      std::lock_guard lock(mutex);
      samples.insert(samples.end(), s.begin(), s.end());
    }
    size_t size() {
      std::lock_guard lock(mutex);
      return samples.size();
    }
    std::vector<float> copy() {
      std::lock_guard lock(mutex);
      return samples;
    }
  };

  testkit::PulseDaemon pa;
  std::shared_ptr<platform::PulseContext> pulse = platform::PulseContext::create("sorvane-test");
  std::vector<std::thread> writers;
};

// Best normalised correlation of `a` against `b` shifted by up to `maxLag` samples either way.
inline double bestCorrelation(const std::vector<float>& a, const std::vector<float>& b, int maxLag) {
  double best = -1;
  for (int lag = -maxLag; lag <= maxLag; ++lag) {
    double dot = 0, ea = 0, eb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
      long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(b.size())) continue;
      double x = a[i], y = b[static_cast<size_t>(j)];
      dot += x * y, ea += x * x, eb += y * y;
    }
    if (ea > 0 && eb > 0) best = std::max(best, dot / std::sqrt(ea * eb));
  }
  return best;
}

}  // namespace sorvane::audio::test
