#pragma once
// The one UTF-8 decoder of the speech path (wire strings, the vocabulary, transcript clean-up, hot words).
//
// Well-formed UTF-8 is what Unicode and the protobuf runtimes define: shortest forms only, no UTF-16 surrogates
// (U+D800..U+DFFF), nothing above U+10FFFF.
//
//   size_t pos = 0;
//   while (pos < text.size()) { int32_t c = utf8::next_code_point(text, pos); ... }
//
// Pure functions, callable from any thread.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quillon::utf8 {

// Decodes the code point that starts at text[pos] (precondition: pos < text.size()) and moves pos past it.
// An ill-formed sequence gives -1, and pos moves past its longest well-formed prefix, at least one byte (the
// Unicode practice of one replacement per maximal subpart, as ICU's U8_NEXT does).
constexpr int32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos++);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  int32_t c = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    c = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (pos >= text.size()) return -1;
    const unsigned char trail = byte(pos);
    if (k == 1 ? (trail < low || trail > high) : (trail & 0xC0) != 0x80) return -1;
    c = (c << 6) | (trail & 0x3F);
    ++pos;
  }
  return c;
}

constexpr bool is_valid(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size())
    if (next_code_point(text, pos) < 0) return false;
  return true;
}

}  // namespace quillon::utf8
