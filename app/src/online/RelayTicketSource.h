#pragma once
// The speech session's tickets from the relay's ticket service: each request awaits RelayAuthService::ticket() (a
// cached ticket, or the one shared fetch) and hands the result on from the main loop.
//
// Threads: the main thread. `auth` outlives the source.

#include "src/online/RelayAuthService.h"
#include "src/online/SttTicketSource.h"

namespace sorvane::online {

class RelayTicketSource final : public SttTicketSource {
 public:
  explicit RelayTicketSource(RelayAuthService& auth) : auth_(auth) {}

  void requestTicket(std::function<void(RelayAuthService::TicketResult)> done) override;
  void invalidate() override { auth_.invalidate(); }

 private:
  RelayAuthService& auth_;
};

}  // namespace sorvane::online
