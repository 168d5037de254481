#include "src/online/RelayTicketSource.h"

namespace sorvane::online {

namespace {

// Runs on after its task handle is dropped (the coroutine frees itself when it ends).
QCoro::Task<> fetch(RelayAuthService& auth, std::function<void(RelayAuthService::TicketResult)> done) {
  done(co_await auth.ticket());
}

}  // namespace

void RelayTicketSource::requestTicket(std::function<void(RelayAuthService::TicketResult)> done) {
  fetch(auth_, std::move(done));
}

}  // namespace sorvane::online
