// The voice-level animation: the clock's smoothing and display factor, the bar heights at the figures the design
// names, and the frame timer that runs only while the analyzer is on screen, with a fresh clock each time.
#include "src/ui/panels/AnalyzerClock.h"
#include "src/ui/panels/VoiceAnalyzerView.h"
#include "platform/fake/ManualScheduler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

TEST(AnalyzerClock, SmoothsTowardTheTargetWithATenthOfASecondConstant) {
  platform::ManualScheduler scheduler;
  AnalyzerClock clock;
  const auto t0 = scheduler.now();
  EXPECT_DOUBLE_EQ(clock.update(t0, 1.0f), 0.35) << "the first frame moves nothing";
  EXPECT_EQ(clock.elapsed(t0), 0.0);
  clock.update(t0 + 16667us, 1.0f);
  EXPECT_NEAR(clock.displayAmplitude(), 0.156, 0.001) << "one frame at 60 Hz: about 15.6 % of the way";
  AnalyzerClock tenth;
  tenth.update(t0, 1.0f);
  tenth.update(t0 + 100ms, 1.0f);
  EXPECT_NEAR(tenth.displayAmplitude(), 0.638, 0.001);
  EXPECT_NEAR(tenth.update(t0 + 100ms, 1.0f), 0.638 * 0.65 + 0.35, 0.001) << "no time passed: unchanged";
  EXPECT_DOUBLE_EQ(tenth.elapsed(t0 + 1s), 1.0);
}

TEST(AnalyzerClock, DisplayFactorIsClampedAndANaNLevelGivesTheFloor) {
  platform::ManualScheduler scheduler;
  const auto t0 = scheduler.now();
  AnalyzerClock loud;
  loud.update(t0, 5.0f);
  EXPECT_DOUBLE_EQ(loud.update(t0 + 10s, 5.0f), 1.0);
  AnalyzerClock broken;
  broken.update(t0, 0);
  EXPECT_DOUBLE_EQ(broken.update(t0 + 1s, std::numeric_limits<float>::quiet_NaN()), 0.35);
}

TEST(VoiceAnalyzerView, BarHeightsFollowTheTable) {
  // Bar 3 (base 13, period 0.72, phase 0.08): low 3.9; at the top of its swing 0.35 x 13 x 1.7 = 7.735, or 22.1.
  const double top = 0.08 + 0.36;
  EXPECT_NEAR(VoiceAnalyzerView::barHeight(3, 0.08, 0.35), 3.9, 1e-9);
  EXPECT_NEAR(VoiceAnalyzerView::barHeight(3, top, 0.35), 7.735, 1e-9);
  EXPECT_NEAR(VoiceAnalyzerView::barHeight(3, top, 1.0), 22.1, 1e-9);
  // Bars 4 and 5: the 2-point minimum is their low.
  EXPECT_NEAR(VoiceAnalyzerView::barHeight(4, 0.20, 1.0), 2.0, 1e-9);
  EXPECT_NEAR(VoiceAnalyzerView::barHeight(5, 0.16, 0.35), 2.0, 1e-9);
  // Neighbours are not in step.
  EXPECT_NE(VoiceAnalyzerView::barHeight(0, 0.3, 1.0), VoiceAnalyzerView::barHeight(1, 0.3, 1.0));
}

TEST(VoiceAnalyzerView, FramesRunOnlyWhileOnScreenAndEachShowingStartsOver) {
  platform::ManualScheduler scheduler;
  AnalyzerLevel level;
  level.amplitude = 1;
  QWidget window;
  window.resize(100, 30);
  auto* view = new VoiceAnalyzerView(level, scheduler, &window);
  view->resize(62, 22);
  EXPECT_FALSE(view->isAnimating());
  window.show();
  EXPECT_TRUE(view->isAnimating());
  EXPECT_EQ(scheduler.pendingCount(), 1u);
  QImage canvas(62, 22, QImage::Format_ARGB32_Premultiplied);
  view->render(&canvas);
  scheduler.advance(100ms);
  view->render(&canvas);
  EXPECT_GT(view->clock().displayAmplitude(), 0.5f);
  view->hide();
  EXPECT_FALSE(view->isAnimating());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  view->show();
  EXPECT_EQ(view->clock().displayAmplitude(), 0.0f) << "a fresh clock";
  EXPECT_TRUE(view->isAnimating());
}

}  // namespace
}  // namespace sorvane
