#include "HalvoLog/LogDispatcher.h"

#include "platform/linux/JournalSystemLog.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace halvo {
namespace {

int64_t systemClock() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

LogDispatcher& LogDispatcher::shared() {
  // Leaked on purpose: the delivery thread and the exit handler use it until the process is gone.
  static LogDispatcher* const dispatcher = [] {
    auto* d = new LogDispatcher;
    // Static objects are destroyed in the reverse order of their creation, and exit handlers run in that order too.
    // The system log's fallback line builds Qt's local-time caches on first use: built here, before the exit flush
    // is registered, they outlive it, instead of being destroyed while the delivery thread still writes.
    (void)sorvane::platform::JournalSystemLog::fallbackLine(sorvane::platform::LogLevel::Default, QString(),
                                                           QString(), QString());
    std::atexit([] { shared().flush(); });
    return d;
  }();
  return *dispatcher;
}

LogDispatcher::LogDispatcher() : clock_(&systemClock) {}

void LogDispatcher::setClock(Clock clock) {
  clock_.store(clock ? clock : &systemClock, std::memory_order_relaxed);
}

void LogDispatcher::addSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(mutex_);
  if (std::find(sinks_.begin(), sinks_.end(), sink) == sinks_.end()) sinks_.push_back(std::move(sink));
}

void LogDispatcher::removeSink(const std::shared_ptr<LogSink>& sink) {
  std::lock_guard lock(mutex_);
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), sink), sinks_.end());
}

size_t LogDispatcher::sinkCount() const {
  std::lock_guard lock(mutex_);
  return sinks_.size();
}

void LogDispatcher::log(LogMessage message) {
  std::unique_lock lock(mutex_);
  if (!started_) {
    started_ = true;
    thread_ = std::thread([this] { run(); });
    thread_.detach();
  }
  progress_.wait(lock, [this] { return queue_.size() < kMaxQueued; });
  queue_.push_back(std::move(message));
  ++queued_;
  // Wake the delivery thread only when it sleeps: while it works it picks the record up on its next round.
  const bool wake = deliveryWaiting_;
  lock.unlock();
  if (wake) work_.notify_one();
}

void LogDispatcher::flush() {
  std::unique_lock lock(mutex_);
  const uint64_t target = queued_;
  progress_.wait(lock, [&] { return delivered_ >= target; });
}

void LogDispatcher::run() {
  pthread_setname_np(pthread_self(), "HalvoLog");
  std::deque<LogMessage> batch;
  std::vector<std::shared_ptr<LogSink>> sinks;
  std::unique_lock lock(mutex_);
  for (;;) {
    deliveryWaiting_ = true;
    work_.wait(lock, [this] { return !queue_.empty(); });
    deliveryWaiting_ = false;
    batch.swap(queue_);
    sinks = sinks_;
    lock.unlock();
    progress_.notify_all();  // room for issuers that wait
    for (const LogMessage& message : batch) {
      for (const auto& sink : sinks) sink->logMessage(message);
    }
    const size_t count = batch.size();
    batch.clear();
    sinks.clear();
    lock.lock();
    delivered_ += count;
    progress_.notify_all();
  }
}

}  // namespace halvo
