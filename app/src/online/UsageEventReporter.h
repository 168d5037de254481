#pragma once
// Where finished usage events go: the relay's usage reporter, which queues them, keeps the queue on disk and sends
// it while the user allows it. An edition without the relay has none, and the events are dropped.
//
// Threads: every member is called on the main thread; the asynchronous ones resume there.

#include "src/core/Types.h"

#include <qcoro/qcorotask.h>

#include <chrono>

namespace sorvane {

class UsageEventReporter {
 public:
  virtual ~UsageEventReporter() = default;
  // Queues the event and sends the queue when events are accepted and statistics are on; otherwise drops it.
  virtual QCoro::Task<> enqueue(UsageEvent event) = 0;
  // Re-reads the consent and the statistics setting: sends the queue when both allow it, else empties it.
  virtual QCoro::Task<> refreshConsent() = 0;
  // Sends the queue when statistics are on.
  virtual QCoro::Task<> flushIfEnabled() = 0;
  // Queues the event without sending it (a later launch does), when events are accepted and statistics are on.
  virtual void appendIfAccepting(UsageEvent event) = 0;
  // Empties the queue and deletes its file.
  virtual void purge() = 0;
  // Waits at most `timeout` until the queue's file holds the latest queue; false when it did not in time.
  virtual bool waitUntilStored(std::chrono::milliseconds timeout) = 0;
};

}  // namespace sorvane
