#pragma once
// gRPC-over-HTTP/2 header rules used by the server: "grpc-message" percent-encoding, "grpc-timeout" parsing, the
// refusal of compressed requests and the bearer-token check. Pure functions; safe from any thread.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "service/rpc/Status.h"

namespace parlet::rpc {

// Percent-encodes every byte outside printable ASCII (0x20..0x7E) and '%' itself, as "%XX" in upper-case hex.
std::string percent_encode_message(std::string_view message);

// "grpc-timeout": 1 to 8 decimal digits and one unit of H, M, S, m, u, n. Anything else: no deadline.
std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view value);

// A "grpc-encoding" value other than "identity": UNIMPLEMENTED "Content is compressed with `<value>` which isn't
// supported" carrying "grpc-accept-encoding: identity"; a value that is not UTF-8 is shown as its byte list.
std::optional<Status> check_request_encoding(std::optional<std::string_view> grpc_encoding);

// Compares in time that depends only on the lengths, not on where the texts differ.
bool constant_time_equals(std::string_view a, std::string_view b);

// True when `authorization` is "Bearer <token>".
bool bearer_token_matches(std::optional<std::string_view> authorization, std::string_view token);

}  // namespace parlet::rpc
