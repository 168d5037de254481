/*
 * Hands the newest bytes from any thread to one writer thread, with a single mutex guarding the
 * pending bytes and both flags. post() replaces whatever is pending, and run() takes it out under
 * the lock but writes with the lock released, so posting does not wait for the disk.
 */
#include "src/core/BackgroundFileWriter.h"

#include "platform/ThreadSignalStack.h"

namespace sorvane {

BackgroundFileWriter::BackgroundFileWriter(Write write) : write_(std::move(write)) {
  thread_ = std::thread([this] { run(); });
}

BackgroundFileWriter::~BackgroundFileWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void BackgroundFileWriter::post(QByteArray bytes) {
  {
    std::lock_guard lock(mutex_);
    pending_ = std::move(bytes);
  }
  wake_.notify_one();
}

void BackgroundFileWriter::flush() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return !pending_ && !writing_; });
}

bool BackgroundFileWriter::flushFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return idle_.wait_for(lock, timeout, [this] { return !pending_ && !writing_; });
}

void BackgroundFileWriter::run() {
  const platform::ThreadSignalStack signalStack;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return pending_ || stopping_; });
    if (!pending_) return;  // stopping with nothing left to write
    QByteArray bytes = std::move(*pending_);
    pending_.reset();
    // Set before unlocking: pending_ is already empty, so this flag alone keeps flush() waiting
    // until the write returns.
    writing_ = true;
    lock.unlock();
    write_(bytes);
    lock.lock();
    writing_ = false;
    if (!pending_) idle_.notify_all();
  }
}

}  // namespace sorvane
