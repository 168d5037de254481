#pragma once
// Where a speech session gets its relay login ticket: RelayAuthService in the application, a script in tests.
//
// Thread-safety: the main thread; `done` is called on it, once, and may be called before requestTicket() returns.

#include "src/online/RelayAuthService.h"

#include <functional>

namespace sorvane::online {

class SttTicketSource {
 public:
  virtual ~SttTicketSource() = default;
  virtual void requestTicket(std::function<void(RelayAuthService::TicketResult)> done) = 0;
  // Forgets a cached ticket the relay no longer accepts.
  virtual void invalidate() = 0;
};

}  // namespace sorvane::online
