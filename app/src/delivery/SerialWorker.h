#pragma once
// One background thread that runs posted jobs one at a time, in the order they were posted. The synthetic key
// sender keeps its own X connection and sleeps between typed chunks there, so the main thread never waits on it.
//
// Thread-safety: post() from any thread. The destructor asks the running job to stop (see stopRequested()), drops
// the jobs not yet started and joins the thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sorvane::delivery {

class SerialWorker {
 public:
  SerialWorker();
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void post(std::function<void()> job);

  // True once the owner is going away; long jobs check it between steps.
  bool stopRequested() const { return stopping_.load(std::memory_order_acquire); }

 private:
  void run();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace sorvane::delivery
