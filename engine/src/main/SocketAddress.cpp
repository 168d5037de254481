/*
 * Converts between the text of a numeric socket address and its bytes. Parsing picks the family by
 * the first character, '[' meaning IPv6, splits off the port and hands the host to that family's
 * parser; a failure at any step gives the same error, quoting the whole text. Formatting goes the
 * other way and shortens runs of IPv6 zeros by hand.
 */
#include "main/SocketAddress.h"

#include <arpa/inet.h>
#include <fmt/format.h>

#include <charconv>

namespace parlet {
namespace {

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The target type sets the range: "65535" fits a 16-bit port, while from_chars reports "65536" as
// out of range. Leading zeros pass, so port "0080" is 80.
template <typename T>
bool parse_decimal(std::string_view text, T& out) {
  if (!all_digits(text)) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool parse_ipv4(std::string_view text, std::array<std::uint8_t, 16>& bytes) {
  for (int i = 0; i < 4; ++i) {
    // The last octet takes all that is left, so "1.2.3.4.5" fails on "4.5", which is not all
    // digits.
    std::size_t dot = i < 3 ? text.find('.') : text.size();
    if (dot == std::string_view::npos) return false;
    std::string_view octet = text.substr(0, dot);
    // "01" is refused: a leading zero reads as octal to some parsers, so it is ambiguous.
    if (octet.size() > 1 && octet[0] == '0') return false;
    unsigned value = 0;
    if (octet.size() > 3 || !parse_decimal(octet, value) || value > 255) return false;
    bytes[i] = static_cast<std::uint8_t>(value);
    text.remove_prefix(i < 3 ? dot + 1 : dot);
  }
  return text.empty();
}

bool parse_ipv6(std::string_view text, std::array<std::uint8_t, 16>& bytes) {
  if (text.empty() || text.size() > INET6_ADDRSTRLEN) return false;
  // The filter also stops an embedded NUL, where inet_pton would end its reading and ignore the
  // rest.
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    if (!ok) return false;
  }
  std::string copy(text);
  return inet_pton(AF_INET6, copy.c_str(), bytes.data()) == 1;
}

std::string format_ipv6(const std::array<std::uint8_t, 16>& b) {
  std::uint16_t groups[8];
  for (int i = 0; i < 8; ++i) groups[i] = static_cast<std::uint16_t>((b[2 * i] << 8) | b[2 * i + 1]);

  // IPv4-mapped addresses keep their dotted tail, as is conventional.
  bool mapped = groups[5] == 0xffff;
  for (int i = 0; i < 5; ++i) mapped = mapped && groups[i] == 0;
  if (mapped) return fmt::format("::ffff:{}.{}.{}.{}", b[12], b[13], b[14], b[15]);

  int best_start = -1, best_len = 0;
  for (int i = 0; i < 8;) {
    if (groups[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && groups[j] == 0) ++j;
    // Strictly longer, so the first of equal runs wins: 2001:db8:0:0:1:0:0:1 becomes
    // 2001:db8::1:0:0:1.
    if (j - i > best_len) {
      best_start = i;
      best_len = j - i;
    }
    i = j;
  }
  if (best_len < 2) best_start = -1;  // a single zero group is written out, never compressed

  std::string out;
  for (int i = 0; i < 8; ++i) {
    if (i == best_start) {
      out += "::";
      // One less than the run, because the loop's own ++i takes the last step.
      i += best_len - 1;
      continue;
    }
    // After "::" no further colon is due: for ::1 the run covers groups 0 to 6 and "1" follows
    // directly.
    if (!out.empty() && out.back() != ':') out += ':';
    out += fmt::format("{:x}", groups[i]);
  }
  return out;
}

}  // namespace

std::string SocketAddress::to_string() const {
  if (family == Family::V4) return fmt::format("{}.{}.{}.{}:{}", bytes[0], bytes[1], bytes[2], bytes[3], port);
  if (scope_id != 0) return fmt::format("[{}%{}]:{}", format_ipv6(bytes), scope_id, port);
  return fmt::format("[{}]:{}", format_ipv6(bytes), port);
}

std::variant<SocketAddress, AddressParseError> parse_socket_address(std::string_view text) {
  AddressParseError error{fmt::format("invalid socket address syntax: \"{}\"", text)};
  SocketAddress address;

  std::string_view host;
  std::string_view port;
  if (!text.empty() && text.front() == '[') {
    std::size_t close = text.find(']');
    // "[::1]" stops here for want of a port; "[::1]:" gets past and fails later on the empty port.
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') return error;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    address.family = SocketAddress::Family::V6;
    if (std::size_t percent = host.find('%'); percent != std::string_view::npos) {
      // Only digits pass, so an interface name such as "eth0" is refused, as is an empty scope.
      if (!parse_decimal(host.substr(percent + 1), address.scope_id)) return error;
      host = host.substr(0, percent);
    }
    if (!parse_ipv6(host, address.bytes)) return error;
  } else {
    // IPv6 without brackets ends up here and fails as IPv4: "::1:80" is split into host "::1" and
    // port "80".
    std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return error;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    address.family = SocketAddress::Family::V4;
    if (!parse_ipv4(host, address.bytes)) return error;
  }
  if (!parse_decimal(port, address.port)) return error;
  return address;
}

}  // namespace parlet
