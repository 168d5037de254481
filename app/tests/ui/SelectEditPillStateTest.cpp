// The select-edit pill's message on the manual clock: the error's dismissal as timed rows, and that every write is
// announced (an equal message places the pill again).
#include "src/ui/panels/SelectEditPillState.h"
#include "platform/fake/ManualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// The flag marks an error, and only errors go away by themselves. The two messages let the rows
// tell which one is showing.
const SelectEditMessage kError{QStringLiteral("Select less text"), true};
const SelectEditMessage kProgress{QStringLiteral("Sending…"), false};

struct Step {
  // Counted from the start of the row, not from the previous step, so the steps are listed in
  // rising order.
  int atMs;
  std::function<void(SelectEditPillState&)> act;  // empty: only look
  std::optional<SelectEditMessage> shown;          // message after the step
};

struct DismissRow {
  const char* name;
  std::vector<Step> steps;
};

class Dismissal : public ::testing::TestWithParam<DismissRow> {};

TEST_P(Dismissal, FollowsTheTimeline) {
  platform::ManualScheduler scheduler;
  SelectEditPillState state(scheduler);
  const auto start = scheduler.now();
  for (const Step& step : GetParam().steps) {
    // The clock moves first, so a dismissal due at this very time has happened before the step
    // acts or looks. That is why the error is there at 2999 and gone at 3000.
    scheduler.advanceTo(start + std::chrono::milliseconds(step.atMs));
    // Calling an empty std::function would throw, and the steps that only look have one.
    if (step.act) step.act(state);
    EXPECT_EQ(state.message(), step.shown) << "at " << step.atMs << " ms";
  }
}

void showError(SelectEditPillState& s) { s.show(kError); }
void showProgress(SelectEditPillState& s) { s.show(kProgress); }
void dismissUnlessError(SelectEditPillState& s) { s.dismissUnlessError(); }

// Rows that replace an error look again after its first deadline, which exposes a timer left
// running. With errors at 0 and 2000, the message must survive 3000 and end at 2000 + 3000 = 5000.
INSTANTIATE_TEST_SUITE_P(
    Rows, Dismissal,
    ::testing::Values(
        DismissRow{"ErrorGoesAfter3s", {{0, showError, kError}, {2999, {}, kError}, {3000, {}, std::nullopt}}},
        DismissRow{"ProgressStays", {{0, showProgress, kProgress}, {10000, {}, kProgress}}},
        DismissRow{"DismissUnlessErrorKeepsTheError",
                   {{0, showError, kError}, {1000, dismissUnlessError, kError}, {3000, {}, std::nullopt}}},
        DismissRow{"ProgressCancelsThePendingDismiss",
                   {{0, showError, kError}, {1000, showProgress, kProgress}, {5000, {}, kProgress}}},
        DismissRow{"SecondErrorStaysAFull3s",
                   {{0, showError, kError}, {2000, showError, kError}, {3000, {}, kError}, {5000, {}, std::nullopt}}},
        DismissRow{"DismissEndsTheError",
                   {{0, showError, kError},
                    {1000, [](SelectEditPillState& s) { s.dismiss(); }, std::nullopt},
                    {1500, showProgress, kProgress},
                    {4000, {}, kProgress}}},
        DismissRow{"DirectWriteAfterCancel",
                   {{0, showError, kError},
                    {500,
                     [](SelectEditPillState& s) {
                       // setMessage() is paired here with an explicit cancel. The error's timer
                       // would have been due at 3000, and the look at 4000 shows that it did not
                       // clear the progress message.
                       s.cancelAutoDismiss();
                       s.setMessage(kProgress);
                     },
                     kProgress},
                    {4000, {}, kProgress}}},
        DismissRow{"DismissUnlessErrorWithNothing", {{0, dismissUnlessError, std::nullopt}}}),
    [](const ::testing::TestParamInfo<DismissRow>& info) { return std::string(info.param.name); });

TEST(SelectEditPillState, EveryWriteIsAnnouncedAlsoAnEqualMessage) {
  platform::ManualScheduler scheduler;
  SelectEditPillState state(scheduler);
  // Attached before the first write, so that all three are counted: two through show() and one
  // through setMessage().
  QSignalSpy changed(&state, &SelectEditPillState::messageChanged);
  state.show(kProgress);
  state.show(kProgress);
  state.setMessage(kProgress);
  EXPECT_EQ(changed.size(), 3);
}

TEST(SelectEditPillState, AReleasedStateLeavesNoTimer) {
  platform::ManualScheduler scheduler;
  {
    // The inner block destroys the state while the scheduler lives on, so the count can be read
    // afterwards.
    SelectEditPillState state(scheduler);
    state.show(kError);
    EXPECT_EQ(scheduler.pendingCount(), 1u);
  }
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  // Goes past the three seconds, so a callback left behind would run here on a destroyed object.
  scheduler.advance(5s);
}

}  // namespace
}  // namespace sorvane
