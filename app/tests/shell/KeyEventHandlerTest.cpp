// The key handler on the fake monitor and the manual clock. The table plays key events at given times and
// compares the key actions that come out, with their times. A stand-in for the dictation state machine moves the
// state as the real one would on each action, unless a row sets the state itself.

#include "src/shell/KeyEventHandler.h"

#include "platform/fake/FakeInputMonitor.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::FakeInputMonitor;
namespace KeyCode = platform::KeyCode;
namespace ModifierFlag = platform::ModifierFlag;

// Plays scripted input through a real key handler and compares the resulting actions as one text.
// For each step play() moves the manual clock, which fires whatever is due, and then acts on the
// monitor, the settings or the handler. Each action is recorded with its time and, while follow is
// set, its state is fed back at once, so later steps meet the state that earlier actions led to.
// The handler must be started before a script plays. The tests after the table use the same
// harness directly, for local monitors, starting and stopping, the balloon and the log.
constexpr std::uint16_t kC = 8, kA = 0, kF5 = 96, kF6 = 97;

// An unknown name throws instead of falling back to a default: 0 is the code of the key "a", so a
// mistyped name would otherwise play as a real key.
std::uint16_t keyNamed(const std::string& name) {
  static const std::map<std::string, std::uint16_t> keys = {
      {"rctl", KeyCode::rightControl}, {"lctl", KeyCode::control}, {"lsh", KeyCode::shift},
      {"rsh", KeyCode::rightShift},    {"lalt", KeyCode::option},  {"ralt", KeyCode::rightOption},
      {"cmd", KeyCode::command},       {"esc", KeyCode::escape},   {"v", KeyCode::v},
      {"c", kC},                       {"a", kA},                  {"f5", kF5},
      {"f6", kF6}};
  const auto it = keys.find(name);
  if (it == keys.end()) throw std::invalid_argument("unknown key " + name);
  return it->second;
}

// Bindings a row can name.
KeyBinding bindingNamed(const std::string& name) {
  // Both defaults sit on Right Control: holding it is push-to-talk, tapping it twice is
  // hands-free. Many rows depend on the two sharing one key.
  if (name == "rctl") return AppSettings::defaultPushModeKeyBinding();
  if (name == "rctl2") return AppSettings::defaultHandsFreeKeyBinding();
  // The fields are the key code, the modifier flags that must be down, whether the binding is a
  // modifier alone, whether it needs a double tap, and the text shown for it.
  if (name == "f5") return {kF5, 0, false, false, "F5"};
  if (name == "f5x2") return {kF5, 0, false, true, "F5 (×2)"};
  if (name == "shift+f5") return {kF5, ModifierFlag::shift, false, false, "⇧F5"};
  if (name == "f6") return {kF6, 0, false, false, "F6"};
  // The flag alone would not tell the two Option keys apart, since it names no side; the key code
  // does. A row taps the left one first and expects nothing from it.
  if (name == "ralt") return {KeyCode::rightOption, ModifierFlag::option, true, false, "Right ⌥"};
  throw std::invalid_argument("unknown binding " + name);
}

AppState::Kind stateNamed(const std::string& name) {
  static const std::map<std::string, AppState::Kind> states = {
      {"idle", AppState::Kind::idle},           {"recording", AppState::Kind::recording},
      {"handsFree", AppState::Kind::handsFreeRecording}, {"recognizing", AppState::Kind::recognizing},
      {"loading", AppState::Kind::loading},     {"error", AppState::Kind::error}};
  // Throws std::out_of_range for an unknown name, so a mistyped state fails its row.
  return states.at(name);
}

// These words are what the expected texts are compared with, so renaming one here means changing
// the rows too.
const char* actionName(KeyAction a) {
  switch (a) {
    case KeyAction::startRecording: return "startRecording";
    case KeyAction::stopAndRecognize: return "stopAndRecognize";
    case KeyAction::startHandsFreeFromStandby: return "startHandsFreeFromStandby";
    case KeyAction::startHandsFreeRecording: return "startHandsFreeRecording";
    case KeyAction::cancelRecording: return "cancelRecording";
    case KeyAction::pasteLastTranscript: return "pasteLastTranscript";
  }
  // Reached only by a value outside the cases above. The switch has no default, so a compiler can
  // warn when an action is added without a name.
  return "?";
}

// Gives the state that follows an action. Nothing here leads from recognizing back to idle, as no
// recognition runs: a script does that with "=idle" and a test by setting the state itself.
AppState stateAfter(KeyAction action, const AppState& state) {
  using K = AppState::Kind;
  switch (action) {
    case KeyAction::startRecording: return AppState::of(K::recording);
    case KeyAction::stopAndRecognize: return AppState::of(K::recognizing);
    case KeyAction::startHandsFreeFromStandby:
    case KeyAction::startHandsFreeRecording: return AppState::of(K::handsFreeRecording);
    case KeyAction::cancelRecording: return AppState::of(K::idle);
    // Pasting is no part of a dictation, so a recording that is under way stays one.
    case KeyAction::pasteLastTranscript: return state;
  }
  return state;
}

// The handler with its fakes, and a state machine stand-in that records actions as "ms:action".
class KeyHarness {
 public:
  KeyHarness() {
    // The order matters: the action is recorded first, then the state moves, then the test's own
    // hook runs. A hook that releases the key therefore finds the handler already in the recording
    // state, without which a release schedules no stop.
    handler.onAction = [this](KeyAction a) {
      actions.push_back(QString::fromStdString(std::to_string(elapsedMs()) + ":" + actionName(a)));
      if (follow) handler.setCurrentAppState(stateAfter(a, handler.currentAppState()));
      if (onAction) onAction(a);
    };
    handler.onDismissBalloon = [this] { ++balloonDismissals; };
    // Idle is the starting point for tests that set no state; the table test replaces it with its
    // row's state.
    handler.setCurrentAppState(AppState::of(AppState::Kind::idle));
  }

  // Counts from the harness's creation, not from the latest play(). An action in a second script
  // thus carries a time that includes the first script and its two seconds at the end.
  long elapsedMs() const {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - start).count());
  }

  // Steps "ms:what", separated by spaces, times counted from the call. what: +key / -key (global press / release), L+key / L-key (local),
  // =state, push=binding, hf=binding, active (the application became active), click (button 1), wheel (button 4).
  void play(const std::string& script) {
    std::istringstream in(script);
    // Lets a test play several scripts in a row, each with its own times starting at 0.
    const auto base = scheduler.now();
    std::string step;
    while (in >> step) {
      const auto colon = step.find(':');
      // Timers due up to this time fire before the step's own event. With "0:+rctl 200:-rctl" the
      // hold fires at 200 and only then is the key released, which gives a start at 200 and a stop
      // at 350.
      scheduler.advanceTo(base + std::chrono::milliseconds(std::stol(step.substr(0, colon))));
      const std::string what = step.substr(colon + 1);
      if (what[0] == '+') monitor.press(keyNamed(what.substr(1)));
      else if (what[0] == '-') monitor.release(keyNamed(what.substr(1)));
      else if (what.rfind("L+", 0) == 0) monitor.pressLocal(keyNamed(what.substr(2)));
      else if (what.rfind("L-", 0) == 0) monitor.releaseLocal(keyNamed(what.substr(2)));
      else if (what[0] == '=') handler.setCurrentAppState(AppState::of(stateNamed(what.substr(1))));
      else if (what.rfind("push=", 0) == 0) settings.setPushModeKeyBinding(bindingNamed(what.substr(5)));
      else if (what.rfind("hf=", 0) == 0) settings.setHandsFreeKeyBinding(bindingNamed(what.substr(3)));
      else if (what == "active") monitor.becomeActive();
      else if (what == "click") monitor.click(1);
      else if (what == "wheel") monitor.click(4);
      else throw std::invalid_argument("unknown step " + step);
    }
    // Far longer than the delays in the rows, which are 200 ms for a hold and 150 ms for a stop.
    // It also keeps a tap at the end of one script from pairing with a tap in the next.
    scheduler.advance(2s);  // whatever is pending fires
  }

  // Gives an empty text when nothing happened, so an expected "" means no action at all.
  std::string actionList() const { return QStringList(actions).join(' ').toStdString(); }

  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FakeInputMonitor monitor;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  // Declared after the four objects it is built from: members are constructed in this order and
  // destroyed in reverse, so the handler goes first and does not outlive them.
  KeyEventHandler handler{settings, monitor, scheduler, log};
  // Has to follow the scheduler, whose clock it reads. No time has passed when the first script
  // starts, so that script's times and the recorded times agree.
  const platform::Scheduler::TimePoint start = scheduler.now();
  bool follow = true;
  // An extra hook for a test that has to act inside an action; it may stay empty.
  std::function<void(KeyAction)> onAction;
  QStringList actions;
  int balloonDismissals = 0;
};

// One timeline. The times in script and expected are both milliseconds from the same start, so an
// expected time can be worked out from the script by adding the delays.
struct Row {
  const char* name;
  const char* initialState;
  const char* script;
  const char* expected;  // "ms:action ..."
  bool follow = true;    // the state follows the actions as the state machine would move it
};

class KeyTimelineTest : public testing::TestWithParam<Row> {};

TEST_P(KeyTimelineTest, ActionsAtTheirTimes) {
  const Row& row = GetParam();
  KeyHarness h;
  h.follow = row.follow;
  // Set before start(), so the handler meets the first event in the row's state.
  h.handler.setCurrentAppState(AppState::of(stateNamed(row.initialState)));
  h.handler.start();
  h.play(row.script);
  // The left side is a std::string, so this compares the texts and not the pointers. The script is
  // printed on a failure.
  EXPECT_EQ(h.actionList(), row.expected) << row.script;
}

// A hold starts recording 200 ms after the press and a release stops it 150 ms later: down at 0
// and up at 300 gives 200 and 450. A double tap is measured from press to press. A second press at
// 350 still counts, while one at 450 does not, nor does one at 600 that comes only 100 ms after a
// long hold's release. A double tap acts at its second release, because until then another key, a
// click or the wheel can turn the press into a shortcut. A press that comes while a stop is
// pending cancels that stop.
const Row kRows[] = {
    // Push-to-talk with the default Right Control bindings.
    {"HoldStartsAtTwoTenthsAndReleaseStopsAfterFifteenHundredths", "idle", "0:+rctl 300:-rctl",
     "200:startRecording 450:stopAndRecognize"},
    {"HoldWorksWhileTheLastDictationIsStillRecognized", "recognizing", "0:+rctl 300:-rctl",
     "200:startRecording 450:stopAndRecognize"},
    {"ShortTapStartsNothing", "idle", "0:+rctl 150:-rctl", ""},
    {"ReleaseAtTheFiringInstantStillStops", "idle", "0:+rctl 200:-rctl", "200:startRecording 350:stopAndRecognize"},
    {"DoubleTapStartsHandsFree", "idle", "0:+rctl 100:-rctl 300:+rctl 350:-rctl", "350:startHandsFreeFromStandby"},
    {"DoubleTapCountsWhenItsSecondPressEndsHeldLongOrNot", "idle", "0:+rctl 100:-rctl 300:+rctl 900:-rctl",
     "900:startHandsFreeFromStandby"},
    {"SecondTapAfterFourTenthsIsANewHold", "idle", "0:+rctl 100:-rctl 450:+rctl 700:-rctl",
     "650:startRecording 850:stopAndRecognize"},
    {"SinglePressEndsHandsFree", "handsFree", "0:+rctl 50:-rctl", "0:stopAndRecognize"},
    {"PressWithinReleaseDelayAndDoubleTapTurnsIntoHandsFree", "idle", "0:+rctl 250:-rctl 350:+rctl 400:-rctl",
     "200:startRecording 400:startHandsFreeRecording"},
    {"PressWithinReleaseDelayOnlyCancelsThePendingStop", "idle", "0:+rctl 500:-rctl 600:+rctl 900:-rctl",
     "200:startRecording 1050:stopAndRecognize"},
    {"ReleaseWhileStateIsNotRecordingSchedulesNoStop", "idle", "0:+rctl 300:-rctl", "200:startRecording", false},
    // Loading and error: taps count for nothing, not even as the first tap of a double tap.
    {"TapInLoadingIsNotAFirstTap", "loading", "0:+rctl 100:-rctl 150:=idle 250:+rctl 600:-rctl",
     "450:startRecording 750:stopAndRecognize"},
    {"TapInErrorIsNotAFirstTap", "error", "0:+rctl 100:-rctl 150:=idle 250:+rctl 600:-rctl",
     "450:startRecording 750:stopAndRecognize"},
    {"HoldInLoadingStartsNothing", "loading", "0:+rctl 500:-rctl", ""},
    // The physical key of a modifier-only binding; other keys during the hold.
    {"LeftControlIsNotRightControl", "idle", "0:+lctl 500:-lctl 600:+lctl 650:-lctl 700:+lctl 750:-lctl", ""},
    {"RightControlCountsWhileLeftIsAlreadyDown", "idle", "0:+lctl 100:+rctl 400:-rctl 500:-lctl",
     "300:startRecording 550:stopAndRecognize"},
    {"LeftControlReleasedDuringTheHoldDoesNotEndIt", "idle", "0:+rctl 300:+lctl 350:-lctl 500:-rctl",
     "200:startRecording 650:stopAndRecognize"},
    {"ControlCDoesNotStartRecording", "idle", "0:+rctl 100:+c 150:-c 300:-rctl", ""},
    {"ControlShiftDoesNotStartRecording", "idle", "0:+rctl 100:+lsh 150:-lsh 300:-rctl", ""},
    {"CopyThenPasteIsNotADoubleTap", "idle", "0:+rctl 50:+c 60:-c 100:-rctl 200:+rctl 250:+v 260:-v 300:-rctl", ""},
    // Buttons and the wheel during a hold make a combination too (Ctrl+scroll zooms, Ctrl+click selects).
    {"ControlScrollDoesNotStartRecording", "idle", "0:+rctl 100:wheel 150:wheel 500:-rctl", ""},
    {"ControlClickDoesNotStartRecording", "idle", "0:+rctl 100:click 500:-rctl", ""},
    {"ControlScrollThenATapIsNotADoubleTap", "idle", "0:+rctl 50:wheel 100:-rctl 200:+rctl 250:-rctl", ""},
    {"ClickAfterTheHoldFiredKeepsRecording", "idle", "0:+rctl 300:click 400:-rctl",
     "200:startRecording 550:stopAndRecognize"},
    // A stray tap followed by a shortcut with the same key is the shortcut, not a double tap.
    {"TapThenControlCIsNotHandsFree", "idle", "0:+rctl 50:-rctl 150:+rctl 200:+c 210:-c 300:-rctl", ""},
    {"TapThenControlScrollIsNotHandsFree", "idle", "0:+rctl 50:-rctl 150:+rctl 200:wheel 300:-rctl", ""},
    {"TapThenControlShiftIsNotHandsFree", "idle", "0:+rctl 50:-rctl 150:+rctl 200:+lsh 210:-lsh 300:-rctl", ""},
    {"ShortcutOnTheSecondPressDuringARecordingStopsIt", "idle",
     "0:+rctl 250:-rctl 350:+rctl 370:+c 380:-c 600:-rctl", "200:startRecording 750:stopAndRecognize"},
    {"PushKeyWithDoubleTapAndAKeyOnTheSecondPressIsNotHandsFree", "idle",
     "0:push=f5 1:hf=f5x2 10:+f5 20:-f5 100:+f5 150:+a 160:-a 200:-f5", ""},
    {"NonModifierDoubleTapCountsAtItsSecondRelease", "idle", "0:push=f5 1:hf=f5x2 10:+f5 20:-f5 100:+f5 200:-f5",
     "200:startHandsFreeFromStandby"},
    {"KeyAfterTheHoldFiredKeepsRecording", "idle", "0:+rctl 300:+a 310:-a 400:-rctl",
     "200:startRecording 550:stopAndRecognize"},
    {"KeyPressedInOurWindowIsNotPressedByAnotherModifier", "idle",
     "0:L+lctl 1:L+rctl 100:-lctl 200:+lsh 250:-lsh 500:-rctl 1000:+rctl 1050:-rctl", ""},
    {"ActivationForgetsThePendingHold", "idle", "0:+rctl 100:active 300:-rctl", ""},
    {"ActivationDuringARecordingKeepsItsRelease", "idle", "0:+rctl 300:active 500:-rctl",
     "200:startRecording 650:stopAndRecognize"},
    {"ActivationAfterTheReleaseKeepsThePendingStop", "idle", "0:+rctl 300:-rctl 350:active",
     "200:startRecording 450:stopAndRecognize"},
    {"ActivationForgetsTheFirstTap", "idle", "0:+rctl 50:-rctl 100:active 200:+rctl 250:-rctl", ""},
    // Escape per state.
    {"EscapeCancelsRecording", "idle", "0:+rctl 300:+esc 310:-esc 400:-rctl", "200:startRecording 300:cancelRecording"},
    {"EscapeCancelsHandsFree", "handsFree", "0:+esc 10:-esc", "0:cancelRecording"},
    {"EscapeInIdleDoesNothing", "idle", "0:+esc 10:-esc", ""},
    {"EscapeWhileRecognizingDoesNothing", "recognizing", "0:+esc 10:-esc", ""},
    {"EscapeInLoadingDoesNothing", "loading", "0:+esc 10:-esc", ""},
    // Super+Shift+V in every state; other modifiers may be down too.
    {"PasteLastInIdle", "idle", "0:+cmd 10:+lsh 20:+v 30:-v 40:-lsh 50:-cmd", "20:pasteLastTranscript"},
    {"PasteLastInLoading", "loading", "0:+cmd 10:+rsh 20:+v 30:-v", "20:pasteLastTranscript"},
    {"PasteLastWhileRecording", "recording", "0:+lsh 10:+cmd 20:+lalt 30:+v", "30:pasteLastTranscript"},
    {"ControlShiftVIsNotPasteLast", "idle", "0:+lctl 10:+lsh 20:+v", ""},
    {"SuperVIsNotPasteLast", "idle", "0:+cmd 20:+v", ""},
    // A binding changed between events applies to the next event.
    {"ChangedPushBindingAppliesAtOnce", "idle", "0:+rctl 100:-rctl 150:push=f5 600:+rctl 900:-rctl 1200:+f5 1500:-f5",
     "1400:startRecording 1650:stopAndRecognize"},
    {"ChangedHandsFreeBindingAppliesAtOnce", "idle", "0:hf=f6 10:+f6 20:-f6", "10:startHandsFreeFromStandby"},
    // A hands-free key of its own, without double tap: one press toggles.
    {"SeparateHandsFreeKeyToggles", "idle", "0:hf=f6 10:+f6 20:-f6 500:+f6 510:-f6",
     "10:startHandsFreeFromStandby 500:stopAndRecognize"},
    {"SeparateHandsFreeKeySwitchesARecording", "idle", "0:hf=f6 10:+rctl 300:+f6 310:-f6 400:-rctl",
     "210:startRecording 300:startHandsFreeRecording"},
    {"SeparateModifierHandsFreeKeyMatchesItsPhysicalKey", "idle", "0:hf=ralt 10:+lalt 20:-lalt 30:+ralt 40:-ralt",
     "30:startHandsFreeFromStandby"},
    // Non-modifier push keys: auto-repeat, flags, double tap.
    {"AutoRepeatIsIgnoredTheHoldRunsFromTheFirstPress", "idle", "0:push=f5 10:+f5 110:+f5 160:+f5 310:-f5",
     "210:startRecording 460:stopAndRecognize"},
    {"PushKeyNeedsItsFlags", "idle", "0:push=shift+f5 10:+f5 300:-f5 400:+lsh 410:+f5 700:-f5 710:-lsh",
     "610:startRecording 850:stopAndRecognize"},
    {"PushKeyWithDoubleTapStartsOnTheSecondPress", "idle", "0:push=f5x2 10:+f5 20:-f5 200:+f5 600:-f5",
     "400:startRecording 750:stopAndRecognize"},
    {"PushKeyWithDoubleTapIgnoresASinglePress", "idle", "0:push=f5x2 10:+f5 600:-f5", ""},
};

// The row names become test names, so they must be unique and made of letters, digits and
// underscores, or googletest refuses them.
INSTANTIATE_TEST_SUITE_P(Table, KeyTimelineTest, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// --- Beyond the timeline --------------------------------------------------------------------------------------

class KeyEventHandlerTest : public testing::Test {
 protected:
  // Every test below begins with a started handler, so a start() in a test is already the second
  // one.
  void SetUp() override { h.handler.start(); }
  KeyHarness h;
};

TEST_F(KeyEventHandlerTest, ReleaseHandledInsideTheStartActionSchedulesTheStop) {
  // The state machine may answer startRecording at once and the release may be the very next thing handled: the
  // hold must already be over when the action goes out.
  h.onAction = [&](KeyAction a) {
    // Runs at 200 ms, within the call that reports the start. The state is recording by then, so
    // the release schedules its stop for 350.
    if (a == KeyAction::startRecording) h.monitor.release(KeyCode::rightControl);
  };
  // The script has no release of its own: if the one in the hook were lost, no stop would follow.
  h.play("0:+rctl");
  EXPECT_EQ(h.actionList(), "200:startRecording 350:stopAndRecognize");
}

TEST_F(KeyEventHandlerTest, LocalMonitorsSwallowOnlyBoundKeysAndActLikeTheGlobalOnes) {
  // Moves push-to-talk off Right Control, which leaves that key with only the hands-free double
  // tap.
  h.settings.setPushModeKeyBinding(bindingNamed("f5"));
  h.handler.setLocalMonitorsEnabled(true);
  h.handler.setLocalMonitorsEnabled(true);  // no second set: each key would count twice
  // One fewer than the global monitors, of which there are four.
  EXPECT_EQ(h.monitor.registry().localCount(), 3u);

  // True means the key is swallowed and does not reach the window.
  EXPECT_TRUE(h.monitor.pressLocal(kF5));
  h.scheduler.advance(300ms);
  EXPECT_TRUE(h.monitor.releaseLocal(kF5));
  // A key without a binding has to pass on, or typing in our own windows would stop working.
  EXPECT_FALSE(h.monitor.pressLocal(kA));
  EXPECT_FALSE(h.monitor.releaseLocal(kA));
  // Lets the stop due at 450 fire before the next keys; the clock then stands at 1300.
  h.scheduler.advance(1s);
  // Right Control is still bound to hands-free here, so this shows that a modifier passes on even
  // when it is bound. One tap of it adds no action.
  EXPECT_FALSE(h.monitor.pressLocal(KeyCode::rightControl));  // modifiers pass on
  EXPECT_FALSE(h.monitor.releaseLocal(KeyCode::rightControl));
  EXPECT_EQ(h.actionList(), "200:startRecording 450:stopAndRecognize");

  // The stop left the state at recognizing; this puts it back to idle for the Escape check.
  h.handler.setCurrentAppState(AppState::of(AppState::Kind::idle));
  EXPECT_FALSE(h.monitor.pressLocal(KeyCode::escape));  // Escape outside a recording is not consumed
}

// While a window of ours has the focus, releases and Escape arrive on both paths: each counts once.
TEST_F(KeyEventHandlerTest, ReleasesAndEscapeInOurWindowCountOnce) {
  h.handler.setLocalMonitorsEnabled(true);
  h.monitor.pressLocal(KeyCode::rightControl);
  h.scheduler.advance(300ms);
  h.monitor.releaseLocal(KeyCode::rightControl);
  h.scheduler.advance(1s);
  EXPECT_EQ(h.actionList(), "200:startRecording 450:stopAndRecognize");

  // The state is recognizing after the stop, where Escape does nothing, so a recording is set by
  // hand. The clock stands at 300 + 1000 ms, hence the cancel at 1300.
  h.handler.setCurrentAppState(AppState::of(AppState::Kind::recording));
  h.monitor.pressLocal(KeyCode::escape);
  h.monitor.releaseLocal(KeyCode::escape);
  EXPECT_EQ(h.actionList(), "200:startRecording 450:stopAndRecognize 1300:cancelRecording");
}

TEST_F(KeyEventHandlerTest, ALocalDoubleTapCountsOnceWhenEnabledTwice) {
  h.handler.setLocalMonitorsEnabled(true);
  h.handler.setLocalMonitorsEnabled(true);
  // With two sets of monitors this one press and release would arrive twice at the same instants
  // and could pass for a double tap, starting hands-free.
  h.monitor.pressLocal(KeyCode::rightControl);
  h.scheduler.advance(50ms);
  h.monitor.releaseLocal(KeyCode::rightControl);
  h.scheduler.advance(1s);
  EXPECT_EQ(h.actionList(), "");
}

TEST_F(KeyEventHandlerTest, DisablingLocalMonitorsRemovesThemAndForgetsPendingWork) {
  h.handler.setLocalMonitorsEnabled(true);
  h.monitor.pressLocal(KeyCode::rightControl);
  // The hold is only begun here, as no time has passed since the press. Were it kept, recording
  // would start at 200 ms although the monitors are gone.
  h.handler.setLocalMonitorsEnabled(false);
  EXPECT_EQ(h.monitor.registry().localCount(), 0u);
  h.scheduler.advance(1s);
  EXPECT_EQ(h.actionList(), "");
}

TEST_F(KeyEventHandlerTest, StartTwiceAddsNothingAndStopRemovesEverythingPending) {
  // SetUp() has already started the handler, so this call must leave the monitor counts below
  // unchanged.
  h.handler.start();
  EXPECT_EQ(h.monitor.registry().globalCount(), 4u);  // flags, key down, key up, mouse down
  EXPECT_EQ(h.monitor.registry().activationCount(), 1u);

  h.handler.setLocalMonitorsEnabled(true);
  h.play("0:+rctl 300:-rctl");  // plays to 2.3 s: started and stopped
  // Pressed at 2300, so recording starts at 2500. The state is still recognizing from the first
  // dictation, which does not prevent a new hold.
  h.monitor.press(KeyCode::rightControl);
  h.scheduler.advance(300ms);
  h.monitor.release(KeyCode::rightControl);  // a stop is now pending
  // The clock is at 2600 and the stop is due at 2750. Stopping the handler has to drop that timer
  // along with the monitors, so the list below ends with the start at 2500.
  h.handler.stop();
  EXPECT_EQ(h.monitor.registry().globalCount(), 0u);
  EXPECT_EQ(h.monitor.registry().localCount(), 0u);
  EXPECT_EQ(h.monitor.registry().activationCount(), 0u);
  h.scheduler.advance(1s);
  EXPECT_EQ(h.actionList(), "200:startRecording 450:stopAndRecognize 2500:startRecording");
}

TEST_F(KeyEventHandlerTest, PressesOfBoundKeysDismissTheBalloon) {
  // Neither key is bound: the defaults use the right Control key, not the left one.
  h.play("0:+a 10:-a 20:+lctl 30:-lctl");
  EXPECT_EQ(h.balloonDismissals, 0);
  h.play("0:+rctl 10:-rctl");
  // One for the press and none for the release, although both default bindings use this key.
  EXPECT_EQ(h.balloonDismissals, 1);
  h.settings.setHandsFreeKeyBinding(bindingNamed("f6"));
  h.play("0:+f6 10:-f6");
  // The count runs on from above, so the new hands-free key has added exactly one.
  EXPECT_EQ(h.balloonDismissals, 2);
}

TEST_F(KeyEventHandlerTest, LogsTheCancelAndNoKeys) {
  // The unbound keys come first, then a hold that starts recording at 240, which gives Escape at
  // 300 something to cancel.
  h.play("0:+a 10:-a 20:+c 30:-c 40:+rctl 300:+esc 310:-esc 320:-rctl");
  using platform::LogLevel;
  const auto records = h.log.records();
  // Stops the test here when the count is wrong, since the lines below read the first record. A
  // single record also shows that neither the typed keys nor the start of the recording were
  // logged.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Info);
  EXPECT_EQ(records[0].category, "KeyEventHandler");
  EXPECT_EQ(records[0].message, QString::fromUtf8("Escape pressed — recording cancelled"));
}

}  // namespace
}  // namespace sorvane
