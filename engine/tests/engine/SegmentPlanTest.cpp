/*
 * Pins the rules for putting segment results together: where a blank goes between texts, and how
 * sample counts and seconds become whole milliseconds.
 */
#include "engine/SegmentPlan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace parlet {
namespace {

// An empty side gets no blank, and the no-break space U+00A0 counts as white space.
TEST(AppendSegmentText, AddsOneBlankOnlyWhereNeitherSideHasWhiteSpace) {
  struct Case {
    std::string joined, next, expected;
  };
  for (const Case& c : std::vector<Case>{{"", "hello", "hello"},
                                         {"hello", "world", "hello world"},
                                         {"hello ", "world", "hello world"},
                                         {"hello", "\u00A0world", "hello\u00A0world"},
                                         {"Hello there.", "How are you?", "Hello there. How are you?"},
                                         {"a", "", "a"}}) {
    std::string joined = c.joined;
    append_segment_text(joined, c.next);
    EXPECT_EQ(joined, c.expected) << c.joined << " + " << c.next;
  }
}

// At 16 samples per millisecond, 32000 samples give 2000 ms, and 0.5 s into a segment starting
// there is 500 + 2000 = 2500. Negative values and NaN become 0, and too large ones stop at the
// uint32_t maximum instead of wrapping.
TEST(Milliseconds, ConversionsTruncateAndSaturate) {
  EXPECT_EQ(saturating_ms(2.9f), 2u);
  EXPECT_EQ(saturating_ms(-5.0f), 0u);
  EXPECT_EQ(saturating_ms(std::nanf("")), 0u);
  EXPECT_EQ(saturating_ms(std::numeric_limits<float>::infinity()), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(saturating_ms(5e9f), std::numeric_limits<uint32_t>::max());
  EXPECT_EQ(segment_offset_ms(32000), 2000u);
  EXPECT_EQ(segment_offset_ms(8), 0u);  // 0.5 ms truncates
  EXPECT_EQ(buffer_ms(0.5f, 2000), 2500u);
  EXPECT_EQ(buffer_ms(0.8f, 2000), 2800u);
  EXPECT_EQ(buffer_ms(1.0f, std::numeric_limits<uint32_t>::max() - 10), std::numeric_limits<uint32_t>::max());
}

}  // namespace
}  // namespace parlet
