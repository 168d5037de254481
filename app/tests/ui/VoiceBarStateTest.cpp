// The voice bar's state: the derived balloon and compact answers as a table, the delayed pointer leave on the manual
// clock, the modal check, and the peak level.
#include "src/ui/panels/VoiceBarState.h"
#include "platform/fake/ManualScheduler.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Kind = AppState::Kind;

// One row is one test. set changes a newly built state, so rows can't affect each other, and
// fields it leaves alone keep their constructor values. The two flags are what both getters must
// then answer.
struct StateRow {
  const char* name;
  std::function<void(VoiceBarState&)> set;
  bool shouldShowBalloon;
  bool isCompact;
};

class DerivedValues : public ::testing::TestWithParam<StateRow> {};

// The state is built with the pill enabled, so a false isCompact in a row comes from the fields
// that row sets and not from the constructor.
TEST_P(DerivedValues, AreReadFromTheFieldsAtEachRead) {
  platform::ManualScheduler scheduler;
  VoiceBarState state(scheduler, true);
  GetParam().set(state);
  EXPECT_EQ(state.shouldShowBalloon(), GetParam().shouldShowBalloon);
  EXPECT_EQ(state.isCompact(), GetParam().isCompact);
}

void idle(VoiceBarState& s) { s.setAppState(AppState::of(Kind::idle)); }

// The key hint counts only in idle, while a notice counts during recording too. The notice is an
// optional value: a null QString still opens the balloon, and only std::nullopt means there is
// none. The idle rows show what blocks the pill: a visible balloon, microphone preparation or the
// pointer being over the bar.
INSTANTIATE_TEST_SUITE_P(
    Rows, DerivedValues,
    ::testing::Values(
        StateRow{"FreshIsLoadingNotCompact", [](VoiceBarState&) {}, false, false},
        StateRow{"IdleAloneIsCompact", idle, false, true},
        StateRow{"KeyHintWhileIdle", [](VoiceBarState& s) { idle(s); s.setShowBalloon(true); }, true, false},
        StateRow{"KeyHintWhileRecordingShowsNothing",
                 [](VoiceBarState& s) {
                   s.setAppState(AppState::of(Kind::recording));
                   s.setShowBalloon(true);
                 },
                 false, false},
        StateRow{"NoticeWhileRecording",
                 [](VoiceBarState& s) {
                   s.setAppState(AppState::of(Kind::recording));
                   s.setNoticeMessage(QStringLiteral("Stopped"));
                 },
                 true, false},
        StateRow{"EmptyNoticeCounts", [](VoiceBarState& s) { idle(s); s.setNoticeMessage(QString()); }, true, false},
        StateRow{"PreparingMicrophone", [](VoiceBarState& s) { idle(s); s.setPreparingMicrophone(true); }, false,
                 false},
        StateRow{"PointerOver", [](VoiceBarState& s) { idle(s); s.setPointerOver(true); }, false, false},
        StateRow{"Error", [](VoiceBarState& s) { s.setAppState(AppState::failed(DictationAppError::microphoneAccessDenied())); }, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VoiceBarState, WithoutThePillItIsNeverCompact) {
  platform::ManualScheduler scheduler;
  VoiceBarState state(scheduler, false);
  idle(state);
  EXPECT_FALSE(state.isCompact());
  EXPECT_FALSE(state.isCompactPillEnabled());
}

// The lambda reads modal through this at each call, so a test can flip the field half-way. The
// scheduler is declared before the state, which takes it in its constructor and so must be
// destroyed first.
class PointerOver : public ::testing::Test {
 protected:
  platform::ManualScheduler scheduler;
  bool modal = false;
  VoiceBarState state{scheduler, true, true, [this] { return modal; }};
};

TEST_F(PointerOver, LeavingTakesHalfASecondAndEnteringAgainCancelsIt) {
  state.setPointerOver(true);
  EXPECT_TRUE(state.isPointerOver());
  state.setPointerOver(false);
  scheduler.advance(499ms);
  EXPECT_TRUE(state.isPointerOver());
  state.setPointerOver(true);
  // The cancelled leave had 1 ms left. Advancing a full second shows that it is gone and not
  // merely postponed.
  scheduler.advance(1s);
  EXPECT_TRUE(state.isPointerOver()) << "left and came back within 0.5 s";

  state.setPointerOver(false);
  scheduler.advance(300ms);
  state.setPointerOver(false);  // a second leave report does not restart the wait
  // 300 + 200 = 500 ms after the first leave. A wait restarted by the second report would run
  // until 800 ms and fail here.
  scheduler.advance(200ms);
  EXPECT_FALSE(state.isPointerOver());
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

TEST_F(PointerOver, EnteringWhileAModalWindowIsOpenCountsAsLeaving) {
  modal = true;
  QSignalSpy changes(&state, &VoiceBarState::changed);
  state.setPointerOver(true);
  EXPECT_FALSE(state.isPointerOver());
  EXPECT_EQ(scheduler.pendingCount(), 0u) << "it was not over: nothing to leave";
  EXPECT_EQ(changes.count(), 0);

  modal = false;
  state.setPointerOver(true);
  // The pointer now counts as over, so another enter report under a modal window starts the
  // ordinary leave, with its 0.5 s wait.
  modal = true;
  state.setPointerOver(true);
  EXPECT_TRUE(state.isPointerOver());
  scheduler.advance(500ms);
  EXPECT_FALSE(state.isPointerOver());
}

TEST(VoiceBarState, AnalyzerLevelChangesSignalNothing) {
  platform::ManualScheduler scheduler;
  VoiceBarState state(scheduler, true);
  QSignalSpy changes(&state, &VoiceBarState::changed);
  // The level is written straight through the reference, past any setter, so no changed signal
  // goes out.
  state.analyzerLevel().amplitude = 0.7f;
  EXPECT_EQ(changes.count(), 0);
  EXPECT_FLOAT_EQ(state.analyzerLevel().amplitude, 0.7f);
}

TEST(VoiceBarState, PeakLevel) {
  EXPECT_EQ(VoiceBarState::peakLevel({}), 0.0f);
  EXPECT_EQ(VoiceBarState::peakLevel({0.2f, 0.7f, 0.4f}), 0.7f);
  // The result is kept within 0 to 1: -0.5 gives 0 here and 1.8 gives 1 below.
  EXPECT_EQ(VoiceBarState::peakLevel({-0.5f}), 0.0f);
  EXPECT_EQ(VoiceBarState::peakLevel({1.8f, 0.3f}), 1.0f);
  // Comparisons with NaN are false, so 0.3 does not replace it, and the answer is still a plain 0
  // rather than NaN.
  EXPECT_EQ(VoiceBarState::peakLevel({std::nanf(""), 0.3f}), 0.0f) << "a first value that is not a number stays";
}

}  // namespace
}  // namespace sorvane
