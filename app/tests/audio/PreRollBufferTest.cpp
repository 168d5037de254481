/*
 * Checks a fixed-size store of the newest samples that is handed out once, and only while it is
 * fresh. Appending drops the oldest samples beyond the capacity and stamps the time; taking
 * compares that stamp with the caller's time and empties the buffer whether or not it hands
 * anything out. The tests pass in made-up times, so age limits are checked to the nanosecond
 * without sleeping.
 */
#include "src/audio/PreRollBuffer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

namespace sorvane::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

std::vector<float> ramp(int from, int count) {
  std::vector<float> v(static_cast<size_t>(count));
  std::iota(v.begin(), v.end(), static_cast<float>(from));
  return v;
}

// An arbitrary fixed moment that ages are added to.
const BootClock::time_point t0 = BootClock::time_point(100s);

// The expected first value is the total appended minus the capacity, or 0 if everything fits: 1600
// + 1600 + 1000 = 4200, less 3200, leaves 1000 as the oldest sample.
struct AppendCase {
  const char* name;
  std::vector<int> chunkSizes;  // appended in order, each a continuation of the ramp
  int expectedFirst;            // ramp value of the oldest kept sample
  int expectedCount;
};

class PreRollAppendTest : public ::testing::TestWithParam<AppendCase> {};

TEST_P(PreRollAppendTest, KeepsTheNewestSamplesInOrder) {
  const AppendCase& c = GetParam();
  PreRollBuffer buffer(3200);
  int next = 0;
  for (int size : c.chunkSizes) {
    buffer.append(ramp(next, size), t0);
    next += size;
  }
  EXPECT_THAT(buffer.samples(), ElementsAreArray(ramp(c.expectedFirst, c.expectedCount)));
  // The storage stays reserved at full size, however little the buffer holds.
  EXPECT_GE(buffer.samples().capacity(), 3200u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PreRollAppendTest,
    ::testing::Values(AppendCase{"UnderCapacity", {1000, 1000}, 0, 2000},
                      AppendCase{"ExactlyCapacity", {1600, 1600}, 0, 3200},
                      AppendCase{"PassingCapacityDropsOldest", {1600, 1600, 1000}, 1000, 3200},
                      AppendCase{"SingleChunkOverCapacityKeepsItsTail", {5000}, 1800, 3200},
                      AppendCase{"LargeChunkReplacesEarlierContents", {100, 4000}, 900, 3200},
                      AppendCase{"ManySmallChunks", {700, 700, 700, 700, 700, 700}, 1000, 3200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PreRollBufferTest, TakeHandsOutSamplesUpToHalfASecondOld) {
  struct Case {
    std::chrono::nanoseconds age;
    bool handedOut;
  };
  // The limit is inclusive: exactly 500 ms is still handed out, one nanosecond more is not.
  for (Case c : {Case{0ns, true}, Case{499ms, true}, Case{500ms, true}, Case{500ms + 1ns, false}, Case{3s, false}}) {
    SCOPED_TRACE(c.age.count());
    PreRollBuffer buffer(3200);
    buffer.append(ramp(0, 10), t0);
    auto taken = buffer.take(t0 + c.age);
    if (c.handedOut)
      EXPECT_THAT(taken, ElementsAreArray(ramp(0, 10)));
    else
      EXPECT_THAT(taken, IsEmpty());
    // Stale samples are dropped by the take as well, so they can't come back with a later append.
    EXPECT_THAT(buffer.samples(), IsEmpty());
    EXPECT_FALSE(buffer.lastAppendedAt());
    EXPECT_THAT(buffer.take(t0 + c.age), IsEmpty()) << "a second take right after the first";
  }
}

TEST(PreRollBufferTest, EmptyChunkDoesNotRefreshTheStamp) {
  PreRollBuffer buffer(3200);
  buffer.append(ramp(0, 10), t0);
  // Had this empty chunk moved the stamp, the take at 600 ms would see an age of 200 ms and hand
  // out old audio.
  buffer.append({}, t0 + 400ms);
  EXPECT_EQ(buffer.lastAppendedAt(), t0);
  EXPECT_THAT(buffer.take(t0 + 600ms), IsEmpty()) << "stale by the first chunk's time";
}

TEST(PreRollBufferTest, ClearEmptiesAndKeepsStorage) {
  PreRollBuffer buffer(3200);
  buffer.append(ramp(0, 3200), t0);
  buffer.clear();
  EXPECT_THAT(buffer.samples(), IsEmpty());
  EXPECT_GE(buffer.samples().capacity(), 3200u);
  EXPECT_THAT(buffer.take(t0), IsEmpty());
}

TEST(PreRollBufferTest, ZeroCapacityKeepsNothing) {
  PreRollBuffer buffer(0);
  buffer.append(ramp(0, 10), t0);
  // With no room for samples, no time is recorded either.
  EXPECT_FALSE(buffer.lastAppendedAt());
  EXPECT_THAT(buffer.take(t0), IsEmpty());
}

TEST(BootClockTest, NeverGoesBackwards) {
  auto a = BootClock::now();
  auto b = BootClock::now();
  // Equal readings are allowed, since two calls may fall within one clock tick.
  EXPECT_LE(a, b);
  EXPECT_GT(a.time_since_epoch().count(), 0);
}

}  // namespace
}  // namespace sorvane::audio
