/*
 * Converts between readable hex text and byte vectors, and builds long inputs by repeating and
 * joining pieces.
 */
#pragma once
// Hex helpers for byte-exact codec tests: "0a 02 08 01" <-> bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlet::testing {

inline std::vector<std::uint8_t> hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  // Holds the first digit of a pair, or -1 between bytes. Skipped characters do not reset it, so
  // spacing is free, and a last digit without a partner adds no byte.
  int high = -1;
  for (char c : text) {
    int v;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    else continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return out;
}

// Writes lower-case digits with one space between bytes, so expected texts must use exactly that
// form.
inline std::string to_hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ' ';
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

inline std::vector<std::uint8_t> repeat(std::string_view pattern, int times) {
  std::vector<std::uint8_t> out;
  // Parsed once, then appended; a count of zero gives an empty result.
  const auto one = hex(pattern);
  for (int i = 0; i < times; ++i) out.insert(out.end(), one.begin(), one.end());
  return out;
}

inline std::vector<std::uint8_t> concat(std::vector<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace parlet::testing
