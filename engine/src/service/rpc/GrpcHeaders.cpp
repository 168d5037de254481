/*
 * Turns single gRPC header values into decisions and back into header text, with no state kept
 * between calls. A request's timeout text becomes a duration, its encoding name either nothing or
 * a refusal status, its authorization value a yes or no; status text on its way out becomes plain
 * ASCII. An empty result has two meanings: an unusable value from the timeout parser, but
 * acceptance from the encoding check.
 */
#include "service/rpc/GrpcHeaders.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstdint>
#include <vector>

#include "common/Utf8.h"

namespace parlet::rpc {
std::string percent_encode_message(std::string_view message) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(message.size());
  for (const char c : message) {
    // Plain char may be signed; without this cast a byte such as 0xC3 would be negative and index
    // kHex out of bounds.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte <= 0x7E && byte != '%') {
      out.push_back(c);
    } else {
      // High nibble first: a newline (0x0A) becomes "%0A", and '%' itself "%25", so a decoder can
      // tell an escape from a literal percent sign.
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0x0F]);
    }
  }
  return out;
}

std::optional<std::chrono::nanoseconds> parse_grpc_timeout(std::string_view value) {
  // One digit and a unit at least, eight digits and a unit at most; the upper bound keeps `amount`
  // below 100,000,000.
  if (value.size() < 2 || value.size() > 9) return std::nullopt;
  std::int64_t amount = 0;
  for (const char c : value.substr(0, value.size() - 1)) {
    if (c < '0' || c > '9') return std::nullopt;
    amount = amount * 10 + (c - '0');
  }
  using namespace std::chrono;
  // Case matters: "5M" is five minutes, "5m" five milliseconds.
  switch (value.back()) {
    case 'H': return duration_cast<nanoseconds>(hours(amount));
    case 'M': return duration_cast<nanoseconds>(minutes(amount));
    case 'S': return duration_cast<nanoseconds>(seconds(amount));
    case 'm': return duration_cast<nanoseconds>(milliseconds(amount));
    case 'u': return duration_cast<nanoseconds>(microseconds(amount));
    case 'n': return nanoseconds(amount);
    default: return std::nullopt;
  }
}

std::optional<Status> check_request_encoding(std::optional<std::string_view> grpc_encoding) {
  if (!grpc_encoding || *grpc_encoding == "identity") return std::nullopt;
  // A value that is not text is shown as its byte values, e.g. "[103, 255, 122]".
  std::vector<unsigned> byte_values;
  for (const char c : *grpc_encoding) byte_values.push_back(static_cast<unsigned char>(c));
  const std::string shown = quillon::utf8::is_valid(*grpc_encoding)
                                ? std::string(*grpc_encoding)
                                : fmt::format("[{}]", fmt::join(byte_values, ", "));
  Status status = make_status(StatusCode::Unimplemented,
                              fmt::format("Content is compressed with `{}` which isn't supported", shown));
  status.metadata.emplace_back("grpc-accept-encoding", "identity");
  return status;
}

bool constant_time_equals(std::string_view a, std::string_view b) {
  // Walk the expected text's full length whatever the other holds, so timing reveals no matching prefix.
  unsigned char difference = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < b.size(); ++i) {
    // A shorter `a` is padded with zeros to stay in bounds. The length mismatch already set
    // `difference` to 1, and |= never clears a bit, so padding cannot produce a match.
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    difference |= static_cast<unsigned char>(x ^ static_cast<unsigned char>(b[i]));
  }
  return difference == 0;
}

bool bearer_token_matches(std::optional<std::string_view> authorization, std::string_view token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (!authorization || authorization->size() < kScheme.size() || authorization->substr(0, kScheme.size()) != kScheme)
    return false;
  // The configured token goes second because the loop length follows the second argument.
  return constant_time_equals(authorization->substr(kScheme.size()), token);
}

}  // namespace parlet::rpc
