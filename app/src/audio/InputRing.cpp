/*
 * Passes samples from a writer to a reader through a fixed circular buffer, with one mutex over
 * the indices and storage. The gap between the two indices is the number of samples waiting, from
 * 0 to kCapacity. drain() measures that gap, allocates unlocked, then checks again before copying.
 */
#include "src/audio/InputRing.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace sorvane::audio {

InputRing::InputRing() : storage_(new float[kCapacity]) {}

size_t InputRing::write(const float* samples, size_t count) {
  std::lock_guard lock(mutex_);
  size_t room = kCapacity - static_cast<size_t>(writeIndex_ - readIndex_);
  size_t n = std::min(count, room);
  size_t slot = static_cast<size_t>(writeIndex_ % kCapacity);
  // A write at the end wraps: at slot 524280, 20 samples split into 8 there and 12 from slot 0.
  size_t first = std::min(n, kCapacity - slot);
  std::memcpy(storage_.get() + slot, samples, first * sizeof(float));
  if (n > first) std::memcpy(storage_.get(), samples + first, (n - first) * sizeof(float));
  writeIndex_ += n;
  return n;
}

void InputRing::reset(double sampleRate, int64_t generation) {
  std::lock_guard lock(mutex_);
  writeIndex_ = 0;
  readIndex_ = 0;
  sampleRate_ = sampleRate;
  generation_ = generation;
  isFirstPending_ = true;
}

void InputRing::discardPending() {
  std::lock_guard lock(mutex_);
  // The first-batch flag stays as it was.
  readIndex_ = writeIndex_;
}

size_t InputRing::pending() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(writeIndex_ - readIndex_);
}

std::optional<InputRing::Batch> InputRing::drain(double minimumSeconds) {
  size_t p;
  double rate;
  int64_t generation;
  {
    std::lock_guard lock(mutex_);
    p = static_cast<size_t>(writeIndex_ - readIndex_);
    rate = sampleRate_;
    generation = generation_;
  }
  // At 48000 Hz a minimum of 0.1 s needs 4800 samples; the zero check matters when the minimum is
  // 0.
  if (rate <= 0 || p == 0 || static_cast<double>(p) < minimumSeconds * rate) return std::nullopt;
  Batch batch;
  batch.samples.reserve(p);  // allocated outside the lock, filled under it without a zeroing pass
  batch.sampleRate = rate;
  batch.generation = generation;
  std::lock_guard lock(mutex_);
  // A reset or discard may have run during the allocation. Writes in between only add samples,
  // which wait for the next batch.
  if (generation_ != generation || static_cast<size_t>(writeIndex_ - readIndex_) < p) return std::nullopt;
  size_t slot = static_cast<size_t>(readIndex_ % kCapacity);
  size_t first = std::min(p, kCapacity - slot);
  const float* storage = storage_.get();
  batch.samples.insert(batch.samples.end(), storage + slot, storage + slot + first);
  if (p > first) batch.samples.insert(batch.samples.end(), storage, storage + (p - first));
  readIndex_ += p;
  batch.isFirst = std::exchange(isFirstPending_, false);
  return batch;
}

}  // namespace sorvane::audio
