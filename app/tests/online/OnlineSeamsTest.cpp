/*
 * Pins medianLatency for empty, odd, even and negative input, with the values not always in order.
 */
#include "src/online/MedianLatency.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

TEST(MedianLatencyTest, MiddleValueOrRoundedMeanOfTheTwoMiddleOnes) {
  EXPECT_EQ(medianLatency({}), 0);
  EXPECT_EQ(medianLatency({120, 80, 100}), 100);
  EXPECT_EQ(medianLatency({100, 90}), 95);
  // (191 + 1) / 2 = 96: a half rounds up.
  EXPECT_EQ(medianLatency({91, 100}), 96);
  EXPECT_EQ(medianLatency({-5, -2}), -3);  // (-7 + 1) / 2 truncates toward zero
}

}  // namespace
}  // namespace sorvane
