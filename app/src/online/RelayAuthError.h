#pragma once
// The errors of the ticket service, every failure of a ticket fetch, and their sorting into transient failures
// (which may pass, with the wait the relay asked for) and permanent ones.
//
// Thread-safety: plain values and pure functions.

#include "src/online/RelayRequest.h"

#include <QString>

#include <optional>
#include <variant>

namespace sorvane::online {

struct RelayAuthError {
  enum class Kind { rejected, missingUserHash, invalidResponse };
  Kind kind = Kind::rejected;
  int status = 0;                    // rejected only
  std::optional<QString> code;       // rejected only: the relay's error code
  std::optional<double> retryAfter;  // rejected only: seconds to wait

  static RelayAuthError rejected(int status, std::optional<QString> code, std::optional<double> retryAfter) {
    return {Kind::rejected, status, std::move(code), retryAfter};
  }
  static RelayAuthError missingUserHash() { return {Kind::missingUserHash, 0, std::nullopt, std::nullopt}; }
  static RelayAuthError invalidResponse() { return {Kind::invalidResponse, 0, std::nullopt, std::nullopt}; }

  // Fixed English texts, e.g. "Auth ticket request failed (status 503, code -)".
  QString errorDescription() const;
  bool operator==(const RelayAuthError&) const = default;
};

// A 2xx answer that could not be read (a missing member, an unreadable date, an unusable ticket).
struct RelayDecodingError {
  QString message;
  bool operator==(const RelayDecodingError&) const = default;
};

// Any failure of a ticket fetch.
using TicketError = std::variant<RelayAuthError, RelayTransportError, RelayDecodingError>;

QString describe(const TicketError& error);

struct TicketFailureKind {
  bool transient = true;
  std::optional<double> retryAfter;  // transient only

  static TicketFailureKind transientFailure(std::optional<double> retryAfter = std::nullopt) {
    return {true, retryAfter};
  }
  static TicketFailureKind permanent() { return {false, std::nullopt}; }
  bool operator==(const TicketFailureKind&) const = default;
};

// invalidResponse, time-outs and connection failures, undecodable answers and 5xx/429/408 refusals are transient;
// a missing user hash, a cancel and any other refusal are permanent.
TicketFailureKind classifyTicketError(const TicketError& error);

}  // namespace sorvane::online
