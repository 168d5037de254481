/*
 * Keeps a sliding window of the newest samples in a plain vector, oldest first. append drops from
 * the front what a new chunk pushes out and stamps the window with the chunk's time. take hands
 * the window out if that stamp is recent enough, then clears samples and stamp together.
 */
#include "src/audio/PreRollBuffer.h"

#include <algorithm>

namespace sorvane::audio {

PreRollBuffer::PreRollBuffer(int capacity) : capacity_(capacity) {
  if (capacity_ > 0) samples_.reserve(static_cast<size_t>(capacity_));
}

void PreRollBuffer::append(std::span<const float> chunk, BootClock::time_point at) {
  if (capacity_ <= 0 || chunk.empty()) return;
  lastAppendedAt_ = at;
  const size_t capacity = static_cast<size_t>(capacity_);
  if (chunk.size() >= capacity) {
    samples_.assign(chunk.end() - static_cast<std::ptrdiff_t>(capacity), chunk.end());
    return;
  }
  if (samples_.size() + chunk.size() > capacity) {
    // With capacity 3200, 3000 samples kept and a chunk of 500, the oldest 300 go.
    size_t excess = samples_.size() + chunk.size() - capacity;
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(excess));
  }
  samples_.insert(samples_.end(), chunk.begin(), chunk.end());
}

std::vector<float> PreRollBuffer::take(BootClock::time_point now) {
  std::vector<float> result;
  // Age is judged by the last append alone, so the window goes out whole or not at all.
  if (lastAppendedAt_ && now - *lastAppendedAt_ <= kMaxAge) result.assign(samples_.begin(), samples_.end());
  clear();
  return result;
}

void PreRollBuffer::clear() {
  samples_.clear();
  lastAppendedAt_.reset();
}

}  // namespace sorvane::audio
