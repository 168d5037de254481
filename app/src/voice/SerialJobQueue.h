#pragma once
// Runs asynchronous jobs one after another on the main thread, in the order they were queued: the delivery chain
// of one hands-free session. A job is a coroutine; the next job starts only when the previous one has finished.
//
//   auto queue = SerialJobQueue::create();
//   queue->enqueue([]() -> QCoro::Task<void> { co_await something(); });   // from any thread
//   co_await queue->untilIdle();                                            // main thread
//   queue->cancel();   // drops the jobs not yet started; the running one finishes (it checks its own flags)
//
// Thread-safety: enqueue() and cancel() from any thread; untilIdle() is awaited on the main thread. Jobs run on
// the main thread (the Qt application's thread, which needs a running event loop). The queue stays alive while
// it has work, even when its owner lets go of it.

#include <QCoro/QCoroTask>

#include <coroutine>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace sorvane {

class SerialJobQueue : public std::enable_shared_from_this<SerialJobQueue> {
 public:
  using Job = std::function<QCoro::Task<void>()>;

  static std::shared_ptr<SerialJobQueue> create();

  void enqueue(Job job);
  void cancel();
  bool isCancelled() const;

  // Suspends until no job is queued or running (at once when that is already so).
  class IdleAwaiter {
   public:
    explicit IdleAwaiter(std::shared_ptr<SerialJobQueue> queue) : queue_(std::move(queue)) {}
    bool await_ready() const;
    bool await_suspend(std::coroutine_handle<> waiter);
    void await_resume() const {}

   private:
    std::shared_ptr<SerialJobQueue> queue_;
  };
  IdleAwaiter untilIdle() { return IdleAwaiter(shared_from_this()); }

 private:
  SerialJobQueue() = default;
  static QCoro::Task<void> drain(std::shared_ptr<SerialJobQueue> self);
  void wakeWaiters(std::unique_lock<std::mutex>& lock);

  mutable std::mutex mutex_;
  std::deque<Job> jobs_;
  bool running_ = false;
  bool cancelled_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace sorvane
