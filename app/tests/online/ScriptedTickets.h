#pragma once
// A ticket source that a test drives: it answers at once with `answer`, or, when that is empty, keeps the request
// until the test answers it.

#include "src/online/SttTicketSource.h"

#include <deque>
#include <functional>
#include <optional>

namespace sorvane::online::test {

class ScriptedTickets final : public SttTicketSource {
 public:
  void requestTicket(std::function<void(RelayAuthService::TicketResult)> done) override {
    ++requests;
    if (answer) {
      done(*answer);
    } else {
      waiting.push_back(std::move(done));
    }
  }
  void invalidate() override { ++invalidations; }

  // The answer to every request; none: each request waits in `waiting` for the test.
  std::optional<RelayAuthService::TicketResult> answer = RelayAuthService::TicketResult(QStringLiteral("tkt"));
  std::deque<std::function<void(RelayAuthService::TicketResult)>> waiting;
  int requests = 0;
  int invalidations = 0;
};

}  // namespace sorvane::online::test
