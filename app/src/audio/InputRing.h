#pragma once
// The hand-over between the sound server's thread and the processing thread: a fixed ring of mono float samples
// at the device's rate, tagged with the capture start (generation) they belong to.
//
// write() runs on the sound server's thread and only copies under the ring's lock; drain() takes everything
// pending once at least a minimum duration is there, allocating its batch between two short locked sections.
// Indices grow forever; sample i lives in slot i mod kCapacity. When the ring is full, the newest samples of a
// write are dropped.
// Thread-safety: every member may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace sorvane::audio {

class InputRing {
 public:
  static constexpr size_t kCapacity = 524288;  // about 10.9 s at 48 kHz

  struct Batch {
    std::vector<float> samples;
    double sampleRate = 0;
    int64_t generation = 0;
    bool isFirst = false;  // the first batch drained since reset()
  };

  InputRing();

  // Copies as many samples as there is room for; returns how many it took.
  size_t write(const float* samples, size_t count);
  // Empties the ring for a new capture start at `sampleRate`.
  void reset(double sampleRate, int64_t generation);
  // Drops what is pending.
  void discardPending();
  // Everything pending, when it is at least `minimumSeconds` of audio and the ring was not reset meanwhile.
  std::optional<Batch> drain(double minimumSeconds);

  size_t pending() const;

 private:
  std::unique_ptr<float[]> storage_;
  mutable std::mutex mutex_;
  uint64_t writeIndex_ = 0;
  uint64_t readIndex_ = 0;
  double sampleRate_ = 0;
  int64_t generation_ = 0;
  bool isFirstPending_ = false;
};

}  // namespace sorvane::audio
