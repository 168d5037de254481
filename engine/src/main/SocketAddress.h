#pragma once
// A numeric TCP socket address as parlet accepts it on its command line.
//
// Accepted forms: "a.b.c.d:port" (IPv4, dotted decimal, no leading zeros in an octet) and "[v6]:port" or
// "[v6%scope]:port" (IPv6 in brackets, optional numeric scope id). The port is decimal, 0..65535. Host names are
// refused and nothing is ever resolved, so parsing is pure and cannot block.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace parlet {

struct SocketAddress {
  enum class Family { V4, V6 };

  Family family = Family::V4;
  std::array<std::uint8_t, 16> bytes{};  // network order; only the first 4 are used for V4
  std::uint32_t scope_id = 0;            // V6 only
  std::uint16_t port = 0;

  // Canonical text: "127.0.0.1:80", "[::1]:50051", "[fe80::1%2]:80" (IPv6 compressed as RFC 5952 prescribes).
  std::string to_string() const;
};

struct AddressParseError {
  std::string message;  // describes what is wrong with the text, e.g. "invalid socket address syntax: localhost:1"
};

std::variant<SocketAddress, AddressParseError> parse_socket_address(std::string_view text);

}  // namespace parlet
