/*
 * Runs queued coroutine jobs one after another from the main event loop. The first enqueue() on an
 * idle queue posts drain(), which awaits each job in turn and, once the list is empty, marks the
 * queue idle and wakes the coroutines waiting for that.
 */
#include "src/voice/SerialJobQueue.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace sorvane {

namespace {

// Runs `fn` on the application's (main) thread, after the current event has been handled.
void postToMain(std::function<void()> fn) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

}  // namespace

std::shared_ptr<SerialJobQueue> SerialJobQueue::create() {
  return std::shared_ptr<SerialJobQueue>(new SerialJobQueue());
}

void SerialJobQueue::enqueue(Job job) {
  std::lock_guard lock(mutex_);
  if (cancelled_) return;
  jobs_.push_back(std::move(job));
  if (running_) return;
  running_ = true;
  // The captured shared pointer keeps the queue alive until the posted drain starts; drain() then
  // holds its own.
  postToMain([self = shared_from_this()] { drain(self); });
}

void SerialJobQueue::cancel() {
  std::unique_lock lock(mutex_);
  cancelled_ = true;
  jobs_.clear();
  // While a drain is running it wakes the waiters itself, after the current job ends and it finds
  // the list empty.
  if (!running_) wakeWaiters(lock);
}

bool SerialJobQueue::isCancelled() const {
  std::lock_guard lock(mutex_);
  return cancelled_;
}

QCoro::Task<void> SerialJobQueue::drain(std::shared_ptr<SerialJobQueue> self) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(self->mutex_);
      if (self->jobs_.empty()) {
        // Cleared under the same lock as the empty test, so a concurrent enqueue() is either seen
        // here or starts a new drain.
        self->running_ = false;
        self->wakeWaiters(lock);
        co_return;
      }
      job = std::move(self->jobs_.front());
      self->jobs_.pop_front();
    }
    co_await job();
  }
}

void SerialJobQueue::wakeWaiters(std::unique_lock<std::mutex>& lock) {
  std::vector<std::coroutine_handle<>> waiters;
  waiters.swap(waiters_);
  lock.unlock();
  // Resumed from the event loop, never from inside the job that just ended.
  for (std::coroutine_handle<> h : waiters) postToMain([h] { h.resume(); });
}

bool SerialJobQueue::IdleAwaiter::await_ready() const {
  std::lock_guard lock(queue_->mutex_);
  return !queue_->running_ && queue_->jobs_.empty();
}

bool SerialJobQueue::IdleAwaiter::await_suspend(std::coroutine_handle<> waiter) {
  std::lock_guard lock(queue_->mutex_);
  // Checked again because the queue may have become idle since await_ready(); registering then
  // could miss the wake-up. Returning false resumes the waiter immediately.
  if (!queue_->running_ && queue_->jobs_.empty()) return false;
  queue_->waiters_.push_back(waiter);
  return true;
}

}  // namespace sorvane
