#pragma once
// Where finished usage events go: the relay's usage reporter, which queues them and sends them while the user
// allows it. An edition without the relay has none, and the events are dropped.
//
// Threads: enqueue() is called and awaited on the main thread; acceptEvents() and append() are also called from the
// shutdown hand-off's own thread, so an implementation guards them.

#include "src/core/Types.h"

#include <qcoro/qcorotask.h>

namespace sorvane {

class UsageEventReporter {
 public:
  virtual ~UsageEventReporter() = default;
  // Appends the event and starts a send when events are accepted; otherwise drops it (logged).
  virtual QCoro::Task<> enqueue(UsageEvent event) = 0;
  // Whether the user allows usage events now (set when the consent changes).
  virtual bool acceptEvents() const = 0;
  // Appends the event to the persisted pending queue and sends nothing: a later launch sends it.
  virtual void append(UsageEvent event) = 0;
};

}  // namespace sorvane
