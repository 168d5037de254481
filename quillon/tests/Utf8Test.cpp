// The one UTF-8 decoder: well-formed input decodes to its code points; every ill-formed form (overlong, surrogate,
// above U+10FFFF, cut short, stray continuation) is refused, consuming exactly what ICU's U8_NEXT consumes.
#include "common/Utf8.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quillon::utf8 {
namespace {

// The decoder moves `pos` itself, so the loop has no increment and ends only because each call
// consumes at least one byte.
std::vector<int32_t> decode_all(std::string_view text) {
  std::vector<int32_t> out;
  for (std::size_t pos = 0; pos < text.size();) out.push_back(next_code_point(text, pos));
  return out;
}

struct Case {
  const char* label;
  std::string bytes;
  std::vector<int32_t> code_points;  // -1 for each ill-formed part
};

class Utf8Decode : public ::testing::TestWithParam<Case> {};

TEST_P(Utf8Decode, GivesTheCodePointsAndTheValidity) {
  const Case& c = GetParam();
  EXPECT_EQ(decode_all(c.bytes), c.code_points) << c.label;
  // The expected validity is derived from the table: one -1 anywhere means is_valid must refuse
  // the whole text. The empty text has none and counts as valid.
  const bool well_formed = std::find(c.code_points.begin(), c.code_points.end(), -1) == c.code_points.end();
  EXPECT_EQ(is_valid(c.bytes), well_formed) << c.label;
}

// The number of -1 entries pins how many bytes one error consumes. E2 82 at the end is a valid
// beginning cut short and gives a single -1, while in E0 80 AF the 80 may not follow E0, so each
// byte fails alone. The NUL row passes its length, since a plain literal would stop at the NUL,
// and "\x80" "A" is split so that A is not read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8Decode,
    ::testing::Values(Case{"empty", "", {}}, Case{"ASCII with NUL", std::string("a\0z", 3), {'a', 0, 'z'}},
                      Case{"two bytes", "\xc2\x80\xdf\xbf", {0x80, 0x7FF}},
                      Case{"three bytes", "\xe2\x82\xac\xed\x9f\xbf\xef\xbf\xbf", {0x20AC, 0xD7FF, 0xFFFF}},
                      Case{"four bytes", "\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", {0x1F600, 0x10FFFF}},
                      Case{"overlong two-byte", "\xc0\x80", {-1, -1}},
                      Case{"overlong three-byte", "\xe0\x80\xaf", {-1, -1, -1}},
                      Case{"overlong four-byte", "\xf0\x8f\xbf\xbf", {-1, -1, -1, -1}},
                      Case{"UTF-16 surrogate", "\xed\xa0\x80", {-1, -1, -1}},
                      Case{"above U+10FFFF", "\xf4\x90\x80\x80", {-1, -1, -1, -1}},
                      Case{"lead byte F5", "\xf5\x80", {-1, -1}},
                      Case{"stray continuation", "a\x80z", {'a', -1, 'z'}},
                      Case{"cut by the end", "ok\xe2\x82", {'o', 'k', -1}},
                      Case{"cut by the next character", "\xe1\x80" "A", {-1, 'A'}}));

// Every sequence of up to four bytes drawn from the bytes where the rules change is decoded exactly as ICU does.
TEST(Utf8Decode, AgreesWithIcuOnEveryBoundaryByte) {
  // Both sides of each limit are present: 9F and A0 part valid from surrogate second bytes after
  // ED, 8F and 90 part overlong from valid after F0. The 25 values give 25 + 625 + 15625 + 390625
  // = 406900 sequences.
  const unsigned char kBytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                  0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::string s;
  int mismatches = 0;
  const auto check = [&] {
    const auto* data = reinterpret_cast<const uint8_t*>(s.data());
    const int32_t length = static_cast<int32_t>(s.size());
    std::size_t ours = 0;
    int32_t icu = 0;
    // After five mismatches each further check returns at once, which keeps a broken decoder from
    // flooding the output.
    while (icu < length && mismatches < 5) {
      UChar32 expected = 0;
      U8_NEXT(data, icu, length, expected);
      const int32_t got = next_code_point(s, ours);
      // ICU reports an ill-formed part as a negative value, mapped here to -1. Positions are
      // compared too, since equal values with different lengths would still be a disagreement.
      if ((expected < 0 ? -1 : expected) != got || static_cast<std::size_t>(icu) != ours) {
        ADD_FAILURE() << ::testing::PrintToString(s) << ": ICU " << expected << " to " << icu << ", ours " << got
                      << " to " << ours;
        ++mismatches;
        // Once the two differ their positions may no longer line up, so the rest of this sequence
        // would tell nothing.
        break;
      }
    }
  };
  // Depth-first walk over one shared string: each byte is pushed, its extensions are visited, and
  // the pop restores the prefix for the next byte. The lambda receives itself as `self` because it
  // cannot name itself.
  const auto visit = [&](auto&& self, int depth) -> void {
    if (depth > 0) check();
    if (depth == 4) return;
    for (unsigned char b : kBytes) {
      s.push_back(static_cast<char>(b));
      self(self, depth + 1);
      s.pop_back();
    }
  };
  visit(visit, 0);
}

}  // namespace
}  // namespace quillon::utf8
