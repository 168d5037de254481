// Which --addr texts are socket addresses, and the canonical form the start line shows.
#include "main/SocketAddress.h"

#include <gtest/gtest.h>

namespace parlet {
namespace {

// Runs a table of --addr texts through parse_socket_address, which returns a variant of address or
// error. The canonical column both selects the branch and holds the expected text, so a new case
// is just another row in the Accepted or Refused suite.
struct Row {
  std::string text;
  std::string canonical;  // empty: refused
};

class SocketAddressRows : public ::testing::TestWithParam<Row> {};

TEST_P(SocketAddressRows, ParseAndCanonicalForm) {
  const Row& row = GetParam();
  auto result = parse_socket_address(row.text);
  if (row.canonical.empty()) {
    ASSERT_TRUE(std::holds_alternative<AddressParseError>(result)) << row.text;
    EXPECT_NE(std::get<AddressParseError>(result).message, "");
  } else {
    // The text after << is evaluated only when the assertion fails. On success the variant holds
    // no AddressParseError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<SocketAddress>(result)) << std::get<AddressParseError>(result).message;
    EXPECT_EQ(std::get<SocketAddress>(result).to_string(), row.canonical);
  }
}

// Canonical form lowercases hex digits, compresses zero runs and drops leading zeros of the port,
// so 00080 is shown as 80.
INSTANTIATE_TEST_SUITE_P(
    Accepted, SocketAddressRows,
    ::testing::Values(Row{"[::1]:50051", "[::1]:50051"},
                      Row{"[0:0:0:0:0:0:0:1]:50051", "[::1]:50051"},
                      Row{"0.0.0.0:9090", "0.0.0.0:9090"},
                      Row{"127.0.0.1:0", "127.0.0.1:0"},
                      Row{"255.255.255.255:65535", "255.255.255.255:65535"},
                      Row{"[::]:1", "[::]:1"},
                      Row{"[FE80::1%3]:80", "[fe80::1%3]:80"},
                      Row{"[2001:db8:0:0:1:0:0:1]:1", "[2001:db8::1:0:0:1]:1"},  // first of equal runs
                      Row{"[2001:db8:0:1:1:1:1:1]:1", "[2001:db8:0:1:1:1:1:1]:1"},  // one zero group stays
                      Row{"[::ffff:10.0.0.1]:7", "[::ffff:10.0.0.1]:7"},
                      Row{"1.2.3.4:00080", "1.2.3.4:80"}));

// Ports are bare digits up to 65535, IPv6 needs brackets while IPv4 must not have them, and a zone
// has to be numeric: %3 is accepted above, %eth0 is refused.
INSTANTIATE_TEST_SUITE_P(
    Refused, SocketAddressRows,
    ::testing::Values(Row{"", ""}, Row{"localhost:50051", ""}, Row{"::1:50051", ""}, Row{"[::1]", ""},
                      Row{"[::1]:", ""}, Row{"[::1]50051", ""}, Row{"127.0.0.1", ""}, Row{"127.0.0.1:65536", ""},
                      Row{"127.0.0.1:-1", ""}, Row{"127.0.0.1:+80", ""}, Row{"127.0.0.1: 80", ""},
                      Row{"127.0.0.01:80", ""}, Row{"127.0.0:80", ""}, Row{"127.0.0.1.1:80", ""},
                      Row{"256.0.0.1:80", ""}, Row{"[::1%eth0]:80", ""}, Row{"[::1%]:80", ""},
                      Row{"[1:2:3:4:5:6:7:8:9]:80", ""}, Row{"[::g]:80", ""}, Row{"[127.0.0.1]:80", ""},
                      Row{"[::1]:80x", ""}));

}  // namespace
}  // namespace parlet
