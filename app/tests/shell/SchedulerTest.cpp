// The two schedulers: the manual clock's firing order and re-entrancy (what the timing logic's tests rely on), and
// the Qt scheduler's handles on a real event loop.

#include "platform/QtScheduler.h"
#include "platform/fake/ManualScheduler.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane::platform {
namespace {

using namespace std::chrono_literals;

// Each test gets a fresh clock, and its timer actions append to events, so one comparison checks
// both the order and the times of firing.
class ManualSchedulerTest : public ::testing::Test {
 protected:
  double at() const { return std::chrono::duration<double>(s.now() - start).count(); }
  // Stamps the entry with whole milliseconds since start. Adding 0.5 before the cut to int rounds
  // to the nearest, so a time that comes out as 149.9999 is still written as 150.
  void log(const std::string& what) { events.push_back(what + "@" + std::to_string(int(at() * 1000 + 0.5))); }

  ManualScheduler s;
  // Initialised from s, so it has to stay declared after it.
  Scheduler::TimePoint start = s.now();
  std::vector<std::string> events;
};

// The negative delay fires at 0 and does not pull the clock back. The two 200ms timers fire in the
// order they were made, and the clock ends at 250, past the last firing, with only the 300ms timer
// left.
TEST_F(ManualSchedulerTest, FiresInDueOrderWithTheClockAtEachDueTimeAndTiesInSchedulingOrder) {
  auto late = s.singleShot(300ms, [&] { log("late"); });
  auto early = s.singleShot(100ms, [&] { log("early"); });
  auto tieA = s.singleShot(200ms, [&] { log("tieA"); });
  auto tieB = s.singleShot(200ms, [&] { log("tieB"); });
  auto negative = s.singleShot(-5ms, [&] { log("negative"); });
  s.advance(250ms);
  EXPECT_EQ(events, (std::vector<std::string>{"negative@0", "early@100", "tieA@200", "tieB@200"}));
  EXPECT_EQ(at(), 0.25);
  EXPECT_TRUE(late->isActive());
  EXPECT_FALSE(early->isActive());
  EXPECT_EQ(s.pendingCount(), 1u);
  EXPECT_EQ(s.nextDue(), start + 300ms);
}

TEST_F(ManualSchedulerTest, TimersScheduledByAnActionFireWithinTheSameSpan) {
  // The handle lives outside the action because destroying a handle cancels its timer; a local one
  // would end with the lambda before its 50ms were up.
  std::unique_ptr<Timer> second;
  auto first = s.singleShot(100ms, [&] {
    log("first");
    second = s.singleShot(50ms, [&] { log("second"); });
  });
  // The second timer counts from the clock inside the first action, 100ms, not from the end of the
  // span. It is due at 150, within the 200 being advanced, so one call fires both.
  s.advance(200ms);
  EXPECT_EQ(events, (std::vector<std::string>{"first@100", "second@150"}));
}

TEST_F(ManualSchedulerTest, CancelOrDestroyStopsATimerAlsoFromInsideAnotherOrItsOwnAction) {
  std::unique_ptr<Timer> victim = s.singleShot(200ms, [&] { log("victim"); });
  // Due at 100, it destroys the handle of a timer due at 200 that is already queued, so "victim"
  // must not appear.
  std::unique_ptr<Timer> killer = s.singleShot(100ms, [&] { victim.reset(); });
  std::unique_ptr<Timer> self;
  // The handle is assigned to a variable declared earlier, so the action can reach it by
  // reference. The second tick, at 60, resets it, and no tick follows at 90.
  self = s.repeating(30ms, [&] {
    log("tick");
    if (events.size() == 2) self.reset();  // a repeating timer ending itself from inside its action
  });
  s.advance(1s);
  EXPECT_EQ(events, (std::vector<std::string>{"tick@30", "tick@60"}));
  EXPECT_EQ(s.pendingCount(), 0u);
}

TEST_F(ManualSchedulerTest, OneShotIsInactiveWhileItsActionRunsRepeatingStaysActiveUntilCancelled) {
  std::unique_ptr<Timer> once;
  // Starts as true so that the check below also fails if the action never runs.
  bool activeInside = true;
  once = s.singleShot(10ms, [&] { activeInside = once->isActive(); });
  auto tick = s.repeating(10ms, [&] { log("tick"); });
  // In 35ms the repeating timer is due at 10, 20 and 30, which gives the three events expected
  // below.
  s.advance(35ms);
  EXPECT_FALSE(activeInside);
  EXPECT_TRUE(tick->isActive());
  EXPECT_EQ(events.size(), 3u);
  tick->cancel();
  // A second cancel must have no effect.
  tick->cancel();
  EXPECT_FALSE(tick->isActive());
  s.advance(1s);
  EXPECT_EQ(events.size(), 3u);
}

TEST_F(ManualSchedulerTest, RejectsBadUse) {
  EXPECT_THROW((void)s.repeating(0ms, [] {}), std::invalid_argument);
  // Advancing from inside an action is refused, and the exception passes out through the outer
  // advance(). By then the clock has reached 1ms, which is why a later advanceTo(start) leaves it
  // there.
  auto nested = s.singleShot(1ms, [&] { s.advance(1ms); });
  EXPECT_THROW(s.advance(1ms), std::logic_error);
  // The scheduler is usable again afterwards, and the clock never runs backwards.
  s.advanceTo(start);
  EXPECT_EQ(s.now(), start + 1ms);
}

// The inner block destroys the scheduler while its timer is still pending. The handle must then
// report inactive, and destroying it must not reach back into the scheduler.
TEST_F(ManualSchedulerTest, HandlesOutliveTheScheduler) {
  std::unique_ptr<Timer> t;
  {
    ManualScheduler local;
    t = local.singleShot(1ms, [] {});
  }
  EXPECT_FALSE(t->isActive());
  t.reset();
}

// --- Qt scheduler on a real event loop -------------------------------------------------------------------------

class QtSchedulerTest : public ::testing::Test {
 protected:
  // QCoreApplication keeps references to argc and argv for its whole life, so they are static. An
  // application that already exists is reused, since there may be only one.
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "app_scheduler_test";
    static char* argv[] = {name, nullptr};
    if (QCoreApplication::instance() == nullptr) app = new QCoreApplication(argc, argv);
  }
  static inline QCoreApplication* app = nullptr;
  QtScheduler s;
};

TEST_F(QtSchedulerTest, SingleShotFiresNoEarlierThanItsDelayAndCanEndItsOwnHandle) {
  const auto started = s.now();
  std::unique_ptr<Timer> t;
  Scheduler::TimePoint firedAt{};
  t = s.singleShot(20ms, [&] {
    firedAt = s.now();
    // Destroys the handle while its own action is still running; the captured variables used
    // afterwards must remain usable.
    t.reset();  // what a handler clearing its timer field does
    QCoreApplication::quit();
  });
  QCoreApplication::exec();
  EXPECT_EQ(t, nullptr);
  EXPECT_GE(firedAt - started, 20ms);
}

TEST_F(QtSchedulerTest, CancelledAndDestroyedTimersNeverFire) {
  int fired = 0;
  auto cancelled = s.singleShot(1ms, [&] { ++fired; });
  cancelled->cancel();
  EXPECT_FALSE(cancelled->isActive());
  {
    // The handle goes out of scope at once, and that alone must stop the timer.
    auto dropped = s.singleShot(1ms, [&] { ++fired; });
  }
  int ticks = 0;
  std::unique_ptr<Timer> tick;
  // Three ticks of 2ms keep the loop running well past the 1ms at which the other two timers were
  // due, so a count of zero for them means something.
  tick = s.repeating(2ms, [&] {
    if (++ticks == 3) {
      tick->cancel();
      QCoreApplication::quit();
    }
  });
  QCoreApplication::exec();
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(ticks, 3);
  EXPECT_FALSE(tick->isActive());
  EXPECT_THROW((void)s.repeating(0ms, [] {}), std::invalid_argument);
}

}  // namespace
}  // namespace sorvane::platform
