// Animations advance only when the test steps them.
#include "SteppedAnimations.h"

#include <QSignalSpy>
#include <QVariantAnimation>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Both tests replace Qt's animation clock with SteppedAnimations, start a linear 200 ms animation
// and read its value after hand-made steps. The driver has to be created before the animation
// starts and outlive it, as the declaration order ensures. Here the steps of 100, 99 and 1 ms add
// up to exactly 200, so the value is 50 half-way, the finished signal is still missing at 199 ms,
// and it comes once at the end.
TEST(SteppedAnimations, AnimationsMoveOnlyWithTheSteps) {
  test::SteppedAnimations animations;
  QVariantAnimation grow;
  grow.setStartValue(0.0);
  grow.setEndValue(100.0);
  grow.setDuration(200);
  QSignalSpy finished(&grow, &QAbstractAnimation::finished);
  grow.start();

  animations.step(100ms);
  EXPECT_NEAR(grow.currentValue().toDouble(), 50.0, 0.5);
  EXPECT_EQ(grow.state(), QAbstractAnimation::Running);
  animations.step(99ms);
  EXPECT_EQ(finished.count(), 0);
  animations.step(1ms);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_DOUBLE_EQ(grow.currentValue().toDouble(), 100.0);
}

TEST(SteppedAnimations, AnAnimationStartedAfterAllHadStoppedBeginsAtItsFirstFrame) {
  test::SteppedAnimations animations;
  QVariantAnimation first;
  first.setStartValue(0.0);
  first.setEndValue(1.0);
  first.setDuration(200);
  first.start();
  animations.step(200ms);
  ASSERT_EQ(first.state(), QAbstractAnimation::Stopped);
  // The second animation must find the driver stopped, because only then does Qt call start()
  // again and take a new starting point.
  for (int turn = 0; turn < 3; ++turn) QCoreApplication::processEvents();  // Qt stops its driver meanwhile

  QVariantAnimation second;
  second.setStartValue(0.0);
  second.setEndValue(100.0);
  second.setDuration(200);
  second.start();
  animations.step(50ms);
  // The clock stands at 250 ms in total, but only 50 of them belong to this animation, so it is at
  // 50 / 200 of the way to 100. Counting from the first start would put it past its end.
  EXPECT_NEAR(second.currentValue().toDouble(), 25.0, 0.5);
  EXPECT_EQ(second.state(), QAbstractAnimation::Running);
}

}  // namespace
}  // namespace sorvane
