#pragma once
// Asynchronous delivery of log statements: issuing threads queue records; one delivery thread hands them, in
// order, to every registered sink. Everything queued before the process exits is delivered (an exit handler
// flushes), so a program may call exit() right after its last statement.
//
// Back-pressure: when 10000 records wait, an issuing thread waits for room instead of growing memory without bound.
//
// Thread-safety: every operation from any thread. flush() must not be called from a sink.

#include "HalvoLog/LogMessage.h"
#include "HalvoLog/LogSink.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace halvo {

class LogDispatcher {
 public:
  using Clock = int64_t (*)();  // milliseconds since the Unix epoch

  static constexpr size_t kMaxQueued = 10000;

  // The process-wide dispatcher; never destroyed.
  static LogDispatcher& shared();

  // Registers a sink; registering one that is already registered changes nothing.
  void addSink(std::shared_ptr<LogSink> sink);
  void removeSink(const std::shared_ptr<LogSink>& sink);
  size_t sinkCount() const;

  void log(LogMessage message);

  // Returns once everything queued before the call has reached the sinks.
  void flush();

  // The clock that stamps statements (the system clock unless replaced; tests use a fixed one).
  void setClock(Clock clock);
  int64_t now() const { return clock_.load(std::memory_order_relaxed)(); }

 private:
  LogDispatcher();
  void run();

  std::atomic<Clock> clock_;
  mutable std::mutex mutex_;
  std::condition_variable work_;     // the delivery thread waits for records
  std::condition_variable progress_; // issuers wait for room, flushers for delivery
  std::deque<LogMessage> queue_;
  std::vector<std::shared_ptr<LogSink>> sinks_;
  uint64_t queued_ = 0;     // records ever queued
  uint64_t delivered_ = 0;  // records ever handed to the sinks
  bool deliveryWaiting_ = false;
  bool started_ = false;
  std::thread thread_;
};

}  // namespace halvo
