#include "src/audio/FakeAudioCapture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace sorvane::audio {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The fake keeps the capture's delivery rules, which users' tests rely on.
TEST(FakeAudioCaptureTest, DeliversOnlyWhileStartedAndKeepsAPreRoll) {
  FakeAudioCapture capture;
  std::vector<float> got;
  capture.setOnAudioSamples([&](const std::vector<float>& s) { got.insert(got.end(), s.begin(), s.end()); });
  EXPECT_FALSE(capture.deliver({1}));
  ASSERT_TRUE(capture.start());
  EXPECT_TRUE(capture.deliver({2}));
  capture.setOnAudioSamples(nullptr);
  EXPECT_FALSE(capture.deliver({3})) << "no handler: the pre-roll still fills";
  EXPECT_THAT(got, ElementsAre(2));

  std::vector<float> second;
  // The true asks for the pre-roll: it holds 2, which a handler already received, as well as 3,
  // which had none.
  auto preRoll = capture.setSampleHandler([&](const std::vector<float>& s) { second = s; }, true);
  EXPECT_THAT(preRoll, ElementsAre(2, 3));
  capture.deliver({4});
  EXPECT_THAT(second, ElementsAre(4));

  // Sample 4 is the newest one delivered, so once it is 600 ms old nothing in the pre-roll is
  // fresh enough to hand out.
  capture.advanceClock(600ms);
  EXPECT_THAT(capture.setSampleHandler(nullptr, true), IsEmpty()) << "stale pre-roll";

  capture.stop();
  EXPECT_FALSE(capture.isStarted());
  EXPECT_FALSE(capture.hasSampleHandler());
}

TEST(FakeAudioCaptureTest, HandlerMaySwapHandlersFromAnotherThread) {
  FakeAudioCapture capture;
  ASSERT_TRUE(capture.start());
  int calls = 0;
  // The handler replaces itself while deliver() is still running it, so deliver() must not hold a
  // lock that the setter needs.
  capture.setOnAudioSamples([&](const std::vector<float>&) {
    ++calls;
    capture.setOnAudioSamples(nullptr);  // must not deadlock
  });
  std::thread producer([&] {
    capture.deliver({1});
    capture.deliver({2});
  });
  // Joining first makes it sound to read the plain int here.
  producer.join();
  EXPECT_EQ(calls, 1);
}

TEST(FakeAudioCaptureTest, FailedStartAndHandOverLeaveCaptureStopped) {
  FakeAudioCapture capture;
  int stops = 0;
  capture.setOnUnexpectedStop([&] { ++stops; });
  capture.failNextStart("No default input device");
  auto failed = capture.start();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().errorDescription(), "Audio engine error: No default input device");
  EXPECT_FALSE(capture.isStarted());
  // The injected failure is used up by one start. The count below is 2 because the failed attempt
  // counts too.
  ASSERT_TRUE(capture.start());
  capture.reportUnexpectedStop();
  EXPECT_FALSE(capture.isStarted());
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(capture.startCount(), 2);
}

}  // namespace
}  // namespace sorvane::audio
