#pragma once
// The audio queue of one stream: unbounded, first in first out. Appends come from any thread and never block or
// drop while the queue is open; the stream's writer takes the chunks in order.
//
// finish(): no more appends; the chunks already in the queue are still handed out, then take() reports the end.
// close(): the stream is gone; the queue is emptied, appends are dropped and take() reports the end at once.
// interrupt(): the call that takes from the queue broke; take() returns no value until resume(), while the queue
// stays open and keeps its chunks for the next call.

#include "src/engine/SpeechEngine.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace sorvane::engine {

class ChunkQueue {
 public:
  // False (and the chunk dropped) once the queue was finished or closed.
  bool append(AudioSamples chunk);
  void finish();
  void close();
  void interrupt();
  void resume();
  // Blocks until a chunk is there or the queue has ended; no value at the end.
  std::optional<AudioSamples> take();
  bool isFinished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<AudioSamples> chunks_;
  bool finished_ = false;
  bool closed_ = false;
  bool interrupted_ = false;
};

}  // namespace sorvane::engine
