#pragma once
// The outcome of a failed gRPC call: a code, a UTF-8 message (possibly empty) and extra response-head fields
// (empty except where a refusal names one, e.g. "grpc-accept-encoding" on a compressed request).
// Statuses carry no details, so "grpc-status-details-bin" is never sent.

#include <string>
#include <utility>
#include <vector>

namespace parlet::rpc {

enum class StatusCode : int {
  Ok = 0,
  Cancelled = 1,
  Unknown = 2,
  InvalidArgument = 3,
  DeadlineExceeded = 4,
  NotFound = 5,
  AlreadyExists = 6,
  PermissionDenied = 7,
  ResourceExhausted = 8,
  FailedPrecondition = 9,
  Aborted = 10,
  OutOfRange = 11,
  Unimplemented = 12,
  Internal = 13,
  Unavailable = 14,
  DataLoss = 15,
  Unauthenticated = 16,
};

struct Status {
  StatusCode code = StatusCode::Unknown;
  std::string message;
  std::vector<std::pair<std::string, std::string>> metadata;

  bool operator==(const Status&) const = default;
};

inline Status make_status(StatusCode code, std::string message) { return Status{code, std::move(message), {}}; }

}  // namespace parlet::rpc
