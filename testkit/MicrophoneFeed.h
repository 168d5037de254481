#pragma once
// Feeding speech into a PulseDaemon pipe source as a microphone would: 16 kHz mono samples (SpokenSentence's
// synthesise()) laid out in the source's frame format, and written at the pace of real time (or a multiple of it).
//
//   auto frames = testkit::pipeFrames(speechtest::synthesise(sentence, dir), /*before=*/0.3);
//   testkit::playInRealTime(mic.fifo, frames);              // returns when the last block is written
//   testkit::BackgroundPlayer player(mic.fifo, frames);     // the same on a thread; joined when it goes away
//
// A pipe source delivers whatever is written as fast as it comes, so the pace is the writer's: blocks of 0.1 s,
// each written on time against a steady clock. Unlike a microphone it delivers nothing between playings: a capture
// that gives up on a silent device (as the capture service does 4 s after its start) must hear the first block in
// time, so prepare the frames before starting it.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <exception>
#include <numbers>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace sorvane::testkit {

// The pipe source's sample layout: interleaved s16le frames.
struct PipeFormat {
  int rate = 48000;  // a multiple of 16000
  int channels = 2;
};

// 16 kHz mono samples in [-1, 1] as frames of `format`, with `before` and `after` seconds of silence around them.
// The rate is raised by a windowed-sinc interpolator (flat to about 7 kHz, images above 8 kHz suppressed), so that
// a capture converting back to 16 kHz hears what was synthesised; every channel carries the same signal.
inline std::vector<int16_t> pipeFrames(const std::vector<float>& mono16k, double before = 0, double after = 0,
                                       PipeFormat format = PipeFormat()) {
  const int factor = format.rate / 16000;
  const size_t channels = static_cast<size_t>(format.channels);
  // Blackman-windowed sinc low-pass at 16 kHz's Nyquist frequency, gain `factor`, 24 input samples per side.
  const int half = 24 * factor;
  std::vector<double> taps(static_cast<size_t>(2 * half + 1));
  for (int i = -half; i <= half; ++i) {
    const double x = static_cast<double>(i) / factor;
    const double sinc = i == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
    const double phase = std::numbers::pi * i / half;
    const double w = 0.42 + 0.5 * std::cos(phase) + 0.08 * std::cos(2 * phase);
    taps[static_cast<size_t>(i + half)] = sinc * w;
  }
  std::vector<int16_t> out;
  auto pushSilence = [&](double seconds) {
    out.insert(out.end(), static_cast<size_t>(seconds * format.rate) * channels, 0);
  };
  pushSilence(before);
  const long inputs = static_cast<long>(mono16k.size());
  out.reserve(out.size() + static_cast<size_t>(inputs * factor) * channels);
  for (long n = 0; n < inputs * factor; ++n) {
    // Output n sits at input position n / factor; the input samples k with |n - k * factor| <= half contribute.
    double acc = 0;
    for (long k = (n - half + factor - 1) / factor; k * factor <= n + half; ++k) {
      if (k < 0 || k >= inputs) continue;
      acc += mono16k[static_cast<size_t>(k)] * taps[static_cast<size_t>(k * factor - n + half)];
    }
    const auto value = static_cast<int16_t>(std::lround(std::clamp(acc, -1.0, 1.0) * 32767.0));
    out.insert(out.end(), channels, value);
  }
  pushSilence(after);
  return out;
}

// Writes the frames into the pipe source in 0.1 s blocks, each at its time (`speed` times faster than real time).
// Once nothing records from a pipe source the daemon may stop reading it, and a writer would wait for ever: the pipe
// is written without blocking, and the playing throws when `cancel` is set (checked every 0.1 s) or when the pipe
// cannot be opened (no reader within 10 s) or written (the daemon is gone).
inline void playInRealTime(const std::string& fifo, const std::vector<int16_t>& frames, double speed = 1.0,
                           PipeFormat format = PipeFormat(), const std::atomic<bool>* cancel = nullptr) {
  ::signal(SIGPIPE, SIG_IGN);  // a daemon that died fails the write instead of killing the test
  const size_t block = static_cast<size_t>(format.rate / 10) * static_cast<size_t>(format.channels);
  const size_t blocks = (frames.size() + block - 1) / block;
  auto stopped = [&](size_t written) {
    return std::runtime_error("playing into " + fifo + " stopped after " + std::to_string(written) + " of " +
                              std::to_string(blocks) + " blocks: " +
                              (cancel && *cancel ? "cancelled, the source no longer reads" : std::strerror(errno)));
  };
  int fd = -1;
  for (int attempt = 0; fd < 0; ++attempt) {
    fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) break;
    if (errno != ENXIO || attempt == 1000 || (cancel && *cancel)) throw stopped(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));  // no reader yet
  }
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(0.1 / speed));
  auto next = std::chrono::steady_clock::now();
  for (size_t at = 0, written = 0; at < frames.size(); at += block, ++written) {
    const size_t count = std::min(block, frames.size() - at);
    const char* bytes = reinterpret_cast<const char*>(frames.data() + at);
    size_t left = count * sizeof(int16_t);
    while (left > 0) {
      if (cancel && *cancel) {
        ::close(fd);
        throw stopped(written);
      }
      const ssize_t n = ::write(fd, bytes, left);
      if (n > 0) {
        bytes += n;
        left -= static_cast<size_t>(n);
      } else if (n < 0 && errno == EAGAIN) {
        pollfd ready{fd, POLLOUT, 0};
        ::poll(&ready, 1, 100);
      } else if (n < 0 && errno != EINTR) {
        const int error = errno;
        ::close(fd);
        errno = error;
        throw stopped(written);
      }
    }
    next += period;
    std::this_thread::sleep_until(next);
  }
  ::close(fd);
}

// playInRealTime() on a thread of its own. wait() joins it and rethrows what the playing threw; cancel() makes a
// playing that waits on the pipe give up. The destructor cancels and joins: wait() first to hear it all.
class BackgroundPlayer {
 public:
  BackgroundPlayer(std::string fifo, std::vector<int16_t> frames, double speed = 1.0, PipeFormat format = PipeFormat())
      : thread_([this, fifo = std::move(fifo), frames = std::move(frames), speed, format] {
          try {
            playInRealTime(fifo, frames, speed, format, &cancel_);
          } catch (...) {
            error_ = std::current_exception();
          }
          finished_ = true;
        }) {}
  ~BackgroundPlayer() {
    cancel();
    if (thread_.joinable()) thread_.join();
  }
  BackgroundPlayer(const BackgroundPlayer&) = delete;
  BackgroundPlayer& operator=(const BackgroundPlayer&) = delete;
  void wait() {
    if (thread_.joinable()) thread_.join();
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
  }
  void cancel() { cancel_ = true; }
  // True once the last block is written (or the playing failed).
  bool finished() const { return finished_; }

 private:
  std::exception_ptr error_;
  std::atomic<bool> cancel_ = false;
  std::atomic<bool> finished_ = false;
  std::thread thread_;  // last: starts after error_ exists
};

}  // namespace sorvane::testkit
