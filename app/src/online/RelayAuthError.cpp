/*
 * Turns a failed ticket fetch into a text for logs and into a decision on whether a later attempt
 * may succeed. Both free functions test the variant's alternatives in turn, so the last return
 * covers whatever is left: the decoding error in describe(), the transient default in
 * classifyTicketError(). Nothing here waits; a wait asked for by the relay is only handed on.
 */
#include "src/online/RelayAuthError.h"

namespace sorvane::online {

QString RelayAuthError::errorDescription() const {
  switch (kind) {
    case Kind::rejected:
      return QStringLiteral("Auth ticket request failed (status %1, code %2)")
          .arg(status)
          .arg(code.value_or(QStringLiteral("-")));
    case Kind::missingUserHash:
      return QStringLiteral("Device user hash unavailable");
    case Kind::invalidResponse:
      return QStringLiteral("Auth ticket response was not HTTP");
  }
  return {};
}

QString describe(const TicketError& error) {
  if (const auto* auth = std::get_if<RelayAuthError>(&error)) return auth->errorDescription();
  if (const auto* transport = std::get_if<RelayTransportError>(&error)) return transport->message;
  return std::get<RelayDecodingError>(error).message;
}

TicketFailureKind classifyTicketError(const TicketError& error) {
  if (const auto* auth = std::get_if<RelayAuthError>(&error)) {
    switch (auth->kind) {
      case RelayAuthError::Kind::invalidResponse:
        return TicketFailureKind::transientFailure();
      case RelayAuthError::Kind::missingUserHash:
        return TicketFailureKind::permanent();
      case RelayAuthError::Kind::rejected: {
        const int s = auth->status;
        // The relay's wait travels on this path alone: a 503 with retryAfter 30 gives {true, 30},
        // while a 403 ends as permanent and drops it.
        if ((s >= 500 && s <= 599) || s == 429 || s == 408) return TicketFailureKind::transientFailure(auth->retryAfter);
        return TicketFailureKind::permanent();
      }
    }
  }
  if (const auto* transport = std::get_if<RelayTransportError>(&error)) {
    // Other transport errors leave this block and share the transient return below with the
    // decoding errors.
    if (transport->kind == RelayTransportError::Kind::cancelled) return TicketFailureKind::permanent();
  }
  return TicketFailureKind::transientFailure();
}

}  // namespace sorvane::online
