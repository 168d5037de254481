/*
 * One mutex guards the deque and the three flags, and each change that can end a wait is notified
 * after the lock is released, so the woken taker does not run straight into a held mutex.
 */
#include "src/engine/ChunkQueue.h"

namespace sorvane::engine {

bool ChunkQueue::append(AudioSamples chunk) {
  {
    std::lock_guard lock(mutex_);
    if (finished_ || closed_) return false;
    chunks_.push_back(std::move(chunk));
  }
  changed_.notify_one();
  return true;
}

void ChunkQueue::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void ChunkQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    chunks_.clear();
  }
  changed_.notify_all();
}

void ChunkQueue::interrupt() {
  {
    std::lock_guard lock(mutex_);
    interrupted_ = true;
  }
  changed_.notify_all();
}

void ChunkQueue::resume() {
  std::lock_guard lock(mutex_);
  interrupted_ = false;
}

std::optional<AudioSamples> ChunkQueue::take() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return closed_ || finished_ || interrupted_ || !chunks_.empty(); });
  // Tested before the deque, so waiting chunks stay in place for the take() that follows resume().
  if (interrupted_) return std::nullopt;
  // After finish() the wait no longer blocks, and the end is reported only once the deque is
  // empty.
  if (closed_ || chunks_.empty()) return std::nullopt;
  AudioSamples chunk = std::move(chunks_.front());
  chunks_.pop_front();
  return chunk;
}

bool ChunkQueue::isFinished() const {
  std::lock_guard lock(mutex_);
  return finished_;
}

}  // namespace sorvane::engine
