// The live preview's state on the manual clock: the partial-text throttle as timed rows, the commit and status rules,
// the shown text and the panel's visibility, the engine rule and the dismissal across sessions.
#include "src/ui/panels/LivePreviewState.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Status = LivePreviewStatus;

// Shared setup for every test here: in-memory settings, a clock that moves only when a test
// advances it, and the state built on request. `state_` is declared last and so destroyed first,
// while the settings, the scheduler and the `asked` list that its predicate writes to still exist.
class LivePreviewStateTest : public ::testing::Test {
 protected:
  // A fresh state over the stored settings, with the predicate answering `supported`.
  LivePreviewState& make(bool supported = true) {
    // Stored before the constructor runs, because construction already asks the predicate when the
    // setting is on, and the lambda reads this member on each call.
    supported_ = supported;
    state_ = std::make_unique<LivePreviewState>(settings, scheduler, [this](EngineKind kind) {
      asked.push_back(kind);
      return supported_;
    });
    // The reference holds until the next `make()` or `state_.reset()`, either of which destroys
    // the object behind it.
    return *state_;
  }
  // Starts a session on the existing state if there is one, so a second call in a test is a second
  // session of the same object and not a fresh start. The interval is written first because a
  // session takes it when it begins.
  LivePreviewState& begin(bool producesPartials = true, int64_t intervalMs = 0) {
    settings.setLivePreviewUpdateIntervalMs(intervalMs);
    LivePreviewState& s = state_ ? *state_ : make();
    s.beginSession(true, producesPartials, QStringLiteral("USB Mic"));
    return s;
  }

  // The raw store under `settings`, hence declared before it. Tests write keys here directly to
  // set up a stored value before the state reads it.
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  platform::ManualScheduler scheduler;
  // Engine kinds the predicate was asked about, in call order; its size tells how often it was
  // asked.
  std::vector<EngineKind> asked;
  bool supported_ = true;
  std::unique_ptr<LivePreviewState> state_;
};

// --- the throttle: partials at given times, what is on screen at given times ------------------------------------

struct Event {
  // Counted from the start of the session, not from the previous event, so a row lists its events
  // in ascending order.
  int atMs;
  const char* partial;  // nullptr: only look
  const char* shown;    // partialText after the event
};

// One timeline played against one session. The name becomes the test's suffix, so it must be
// unique and made of letters, digits or underscores.
struct ThrottleRow {
  const char* name;
  int intervalMs;
  std::vector<Event> events;
};

// The fixture already derives from `::testing::Test`, so only the parameter interface is added;
// `TestWithParam` would bring in a second `Test` base.
class Throttle : public LivePreviewStateTest, public ::testing::WithParamInterface<ThrottleRow> {};

// Replays a row and compares the visible partial after each event, including those that deliver
// nothing and only let time pass.
TEST_P(Throttle, ShowsTheFirstPartialAtOnceAndTheNewestAtTheWindowsEnd) {
  LivePreviewState& s = begin(true, GetParam().intervalMs);
  const auto start = scheduler.now();
  for (const Event& e : GetParam().events) {
    // Time moves before the partial is delivered, so a window that ends at this very moment has
    // already shown its held text when the new partial arrives.
    scheduler.advanceTo(start + std::chrono::milliseconds(e.atMs));
    if (e.partial) s.updatePartial(QString::fromUtf8(e.partial));
    EXPECT_EQ(s.partialText(), QString::fromUtf8(e.shown)) << "at " << e.atMs << " ms";
  }
}

// In At100ms, "one" shows at 0 and opens a window up to 100; "two" is held, then replaced by
// "three", which shows at 100. That late showing opens no window of its own: "four" at 150 shows
// at once and opens the next one, so "five" waits until 250. If nothing is held when a window
// ends, the text stays as it was.
INSTANTIATE_TEST_SUITE_P(
    Rows, Throttle,
    ::testing::Values(
        ThrottleRow{"NoInterval", 0, {{0, "a", "a"}, {10, "ab", "ab"}, {20, "abc", "abc"}}},
        ThrottleRow{"At100ms",
                    100,
                    {{0, "one", "one"},
                     {30, "two", "one"},
                     {60, "three", "one"},
                     {99, nullptr, "one"},
                     {100, nullptr, "three"},
                     {150, "four", "four"},
                     {200, "five", "four"},
                     {249, nullptr, "four"},
                     {250, nullptr, "five"}}},
        ThrottleRow{"QuietWindowKeepsTheFirst", 100, {{0, "one", "one"}, {100, nullptr, "one"}, {130, "two", "two"}}}),
    [](const ::testing::TestParamInfo<ThrottleRow>& info) { return std::string(info.param.name); });

// The clock never moves here, so a second partial can show only if there is no interval. Setting
// it to 0 in mid-session leaves "two" held; the next session picks up the 0 and shows both at
// once.
TEST_F(LivePreviewStateTest, TheIntervalIsReadWhenTheSessionBegins) {
  LivePreviewState& s = begin(true, 100);
  settings.setLivePreviewUpdateIntervalMs(0);
  s.updatePartial(QStringLiteral("one"));
  s.updatePartial(QStringLiteral("two"));
  EXPECT_EQ(s.partialText(), QStringLiteral("one"));
  s.beginSession(true, true, {});
  s.updatePartial(QStringLiteral("one"));
  s.updatePartial(QStringLiteral("two"));
  EXPECT_EQ(s.partialText(), QStringLiteral("two"));
}

// Each of these ends the window: the held text is dropped, never shown, and no timer is left.
TEST_F(LivePreviewStateTest, EndingOperationsDiscardTheHeldPartial) {
  // Each action is run with "first" on screen and "held" waiting. The commit belongs in this list
  // although a session with partials gathers no committed text: it still clears the partial.
  const std::vector<std::pair<const char*, std::function<void(LivePreviewState&)>>> enders = {
      {"appendCommitted", [](LivePreviewState& s) { s.appendCommitted(QStringLiteral("done")); }},
      {"finishListening", [](LivePreviewState& s) { s.finishListening(); }},
      {"endSession", [](LivePreviewState& s) { s.endSession(); }},
      {"beginSession", [](LivePreviewState& s) { s.beginSession(true, true, {}); }},
  };
  for (const auto& [name, end] : enders) {
    SCOPED_TRACE(name);
    // Without this, `begin()` would reuse the state of the previous case, and that case's
    // leftovers could hide a failure.
    state_.reset();
    LivePreviewState& s = begin(true, 100);
    s.updatePartial(QStringLiteral("first"));
    s.updatePartial(QStringLiteral("held"));
    end(s);
    EXPECT_EQ(s.partialText(), QString());
    EXPECT_EQ(scheduler.pendingCount(), 0u);
    // Goes past the 100 ms window, so a timer that survived would fire now and bring "held" back.
    scheduler.advance(200ms);
    EXPECT_EQ(s.partialText(), QString());
  }
}

// Destroys the state while its window is open and "two" is held. The scheduler outlives the state,
// so a timer left behind would call into a destroyed object.
TEST_F(LivePreviewStateTest, AReleasedStateLeavesNoTimer) {
  begin(true, 100).updatePartial(QStringLiteral("one"));
  state_->updatePartial(QStringLiteral("two"));
  state_.reset();
  EXPECT_EQ(scheduler.pendingCount(), 0u);
  scheduler.advance(200ms);  // nothing to run into
}

// Covers both edges: before the first session and after `finishListening()`. The session is begun
// without partials because only then is a commit kept, which lets "kept" prove that the late texts
// were dropped and the earlier one was not.
TEST_F(LivePreviewStateTest, TextOutsideASessionIsDropped) {
  LivePreviewState& s = make();
  s.updatePartial(QStringLiteral("early"));
  s.appendCommitted(QStringLiteral("early"));
  EXPECT_EQ(s.displayText(), QString());
  s.beginSession(true, false, {});
  s.appendCommitted(QStringLiteral("kept"));
  s.finishListening();
  s.appendCommitted(QStringLiteral("late"));
  s.updatePartial(QStringLiteral("late"));
  EXPECT_EQ(s.displayText(), QStringLiteral("kept"));
}

// --- commits ----------------------------------------------------------------------------------------------------

TEST_F(LivePreviewStateTest, CommitsAccumulateTrimmedOnePerLineOnlyWithoutPartials) {
  // `false` says the engine produces no partials, which makes commits accumulate; a partial that
  // arrives anyway is still shown until the next commit clears it.
  LivePreviewState& s = begin(false);
  s.updatePartial(QStringLiteral("hyp"));
  s.appendCommitted(QStringLiteral("  first \n"));
  EXPECT_EQ(s.partialText(), QString());
  // Nothing is left of this after trimming, so it adds no empty line between "first" and "second".
  s.appendCommitted(QStringLiteral(" \n\t \n"));
  s.appendCommitted(QStringLiteral("second"));
  // Trimming covers Unicode spaces too: an ideographic space in front and a no-break space behind.
  s.appendCommitted(QStringLiteral("\u3000third\u00a0"));
  EXPECT_EQ(s.committedText(), QStringLiteral("first\nsecond\nthird"));
  s.updatePartial(QStringLiteral("hyp"));
  EXPECT_EQ(s.displayText(), QStringLiteral("first\nsecond\nthird\nhyp"));

  // The same object in a new session: the earlier lines are gone, and with partials on, commits
  // are not gathered.
  LivePreviewState& streaming = begin(true);
  for (int i = 0; i < 3; ++i) streaming.appendCommitted(QStringLiteral("text"));
  EXPECT_EQ(streaming.committedText(), QString());
}

// The limit counts what a reader sees as one character. Cutting by UTF-16 units would keep far
// less of this text and could split an emoji in the middle.
TEST_F(LivePreviewStateTest, CommittedTextKeepsTheLast4000GraphemeClusters) {
  LivePreviewState& s = begin(false);
  // A family emoji is 11 UTF-16 units and one cluster; a flag is two surrogate pairs and one cluster.
  const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
  const QString flag = QStringLiteral("\U0001F1EB\U0001F1F7");
  QString first;
  for (int i = 0; i < 2500; ++i) first += family;
  QString second;
  for (int i = 0; i < 2000; ++i) second += flag;
  s.appendCommitted(first);
  // 2500 clusters stay whole although they take far more than 4000 UTF-16 units.
  EXPECT_EQ(s.committedText(), first);
  s.appendCommitted(second);
  // 2500 + line feed + 2000 = 4501 clusters; the last 4000 begin inside the first line.
  QString expected;
  // 4000 less 2000 flags and one line feed leaves room for 1999 families, so 501 are dropped from
  // the front.
  for (int i = 0; i < 1999; ++i) expected += family;
  expected += QLatin1Char('\n') + second;
  EXPECT_EQ(s.committedText(), expected);
}

// --- status -----------------------------------------------------------------------------------------------------

TEST_F(LivePreviewStateTest, StatusRules) {
  LivePreviewState& s = begin(false);
  s.setStatus(Status::reconnecting);
  s.updatePartial(QStringLiteral("a"));
  EXPECT_EQ(s.status(), std::nullopt) << "a partial clears reconnecting";
  s.setStatus(Status::reconnecting);
  s.appendCommitted(QStringLiteral("a"));
  EXPECT_EQ(s.status(), std::nullopt) << "a commit clears reconnecting";
  s.setStatus(Status::formatting);
  s.updatePartial(QStringLiteral("b"));
  s.appendCommitted(QStringLiteral("b"));
  EXPECT_EQ(s.status(), Status::formatting) << "other statuses stay";

  s.setStatus(Status::connectionFailed);
  // Clearing does not remove a connection failure, but another status replaces it, as the next
  // step shows.
  s.setStatus(std::nullopt);
  EXPECT_EQ(s.status(), Status::connectionFailed);
  s.setStatus(Status::reconnecting);
  EXPECT_EQ(s.status(), Status::reconnecting);

  // Attached only now, so the changes made above are not counted.
  QSignalSpy changed(&s, &LivePreviewState::changed);
  s.setStatus(Status::reconnecting);
  EXPECT_EQ(changed.size(), 0) << "an equal status changes nothing";
}

// The status before and after listening ends, and whether the panel is still up. The rows have no
// name, so the tests are numbered.
struct FinishRow {
  std::optional<Status> before;
  std::optional<Status> after;
  bool panelShown;
};

class FinishListening : public LivePreviewStateTest, public ::testing::WithParamInterface<FinishRow> {};

// The committed text alone keeps the panel up, which is why the finalizing row still expects it
// after its status is cleared.
TEST_P(FinishListening, ClearsOnlyFinalizingAndKeepsCommittedText) {
  LivePreviewState& s = begin(false);
  s.appendCommitted(QStringLiteral("kept"));
  s.setStatus(GetParam().before);
  s.finishListening();
  EXPECT_FALSE(s.isListening());
  EXPECT_EQ(s.status(), GetParam().after);
  EXPECT_EQ(s.committedText(), QStringLiteral("kept"));
  EXPECT_EQ(s.shouldShowPanel(), GetParam().panelShown);
}

INSTANTIATE_TEST_SUITE_P(Rows, FinishListening,
                         ::testing::Values(FinishRow{Status::finalizing, std::nullopt, true},
                                           FinishRow{Status::formatting, Status::formatting, true},
                                           FinishRow{Status::connectionFailed, Status::connectionFailed, true}));

// No text and no listening are left here, so the status is the only thing that holds the panel
// open.
TEST_F(LivePreviewStateTest, AConnectionFailureKeepsAnEmptyPanelShownAfterListening) {
  LivePreviewState& s = begin(true);
  s.setStatus(Status::connectionFailed);
  s.finishListening();
  EXPECT_EQ(s.displayText(), QString());
  EXPECT_TRUE(s.shouldShowPanel());
}

// Unlike `finishListening()`, ending the session clears even a connection failure and the
// committed text. The names survive until the next session, which empties the app name and takes
// the new device name.
TEST_F(LivePreviewStateTest, EndSessionHidesButKeepsTheNames) {
  LivePreviewState& s = begin(false);
  s.setTargetAppName(QStringLiteral("Editor"), false);
  s.appendCommitted(QStringLiteral("x"));
  s.setStatus(Status::connectionFailed);
  s.endSession();
  EXPECT_FALSE(s.shouldShowPanel());
  EXPECT_EQ(s.status(), std::nullopt);
  EXPECT_EQ(s.displayText(), QString());
  EXPECT_EQ(s.targetAppName(), QStringLiteral("Editor"));
  EXPECT_EQ(s.deviceName(), QStringLiteral("USB Mic"));
  s.beginSession(true, true, QStringLiteral("Other"));
  EXPECT_EQ(s.targetAppName(), QString());
  EXPECT_EQ(s.deviceName(), QStringLiteral("Other"));
}

// The flag decides about a name already set: `false` only fills an empty one, `true` replaces it.
// An empty name is ignored either way, and so is any name given while not listening.
TEST_F(LivePreviewStateTest, TargetAppNameRules) {
  LivePreviewState& s = make();
  s.setTargetAppName(QStringLiteral("Early"), true);
  EXPECT_EQ(s.targetAppName(), QString()) << "not listening";
  s.beginSession(true, true, {});
  s.setTargetAppName(QString(), true);
  EXPECT_EQ(s.targetAppName(), QString()) << "empty name";
  s.setTargetAppName(QStringLiteral("First"), false);
  s.setTargetAppName(QStringLiteral("Second"), false);
  EXPECT_EQ(s.targetAppName(), QStringLiteral("First"));
  s.setTargetAppName(QString(), true);
  EXPECT_EQ(s.targetAppName(), QStringLiteral("First"));
  s.setTargetAppName(QStringLiteral("Third"), true);
  EXPECT_EQ(s.targetAppName(), QStringLiteral("Third"));
}

// --- what shows -------------------------------------------------------------------------------------------------

struct ShowRow {
  const char* name;
  bool enabledForSession;
  bool dismissed;
  bool listening;
  bool text;
  std::optional<Status> status;
  bool shown;
};

class ShouldShowPanel : public LivePreviewStateTest, public ::testing::WithParamInterface<ShowRow> {};

TEST_P(ShouldShowPanel, FollowsTheFlagsTheStatusAndTheText) {
  const ShowRow& row = GetParam();
  LivePreviewState& s = make();
  // Set before the session begins, so the Dismissed row also shows that a new session does not
  // lift a dismissal.
  s.setDismissedForSession(row.dismissed);
  s.beginSession(row.enabledForSession, false, {});
  // Has to come before `finishListening()`, after which a commit is dropped.
  if (row.text) s.appendCommitted(QStringLiteral("words"));
  if (!row.listening) s.finishListening();
  // Set last, because commits and the end of listening can each clear certain statuses.
  s.setStatus(row.status);
  EXPECT_EQ(s.shouldShowPanel(), row.shown);
}

// Listening, text or a status is each enough to show the panel. A dismissal or a session with the
// preview off hides it even when all three are present.
INSTANTIATE_TEST_SUITE_P(
    Rows, ShouldShowPanel,
    ::testing::Values(ShowRow{"ListeningNoText", true, false, true, false, std::nullopt, true},
                      ShowRow{"TextNotListening", true, false, false, true, std::nullopt, true},
                      ShowRow{"NothingAtAll", true, false, false, false, std::nullopt, false},
                      ShowRow{"StatusOnly", true, false, false, false, Status::formatting, true},
                      ShowRow{"Dismissed", true, true, true, true, Status::formatting, false},
                      ShowRow{"NotForThisSession", false, false, true, true, Status::formatting, false}),
    [](const ::testing::TestParamInfo<ShowRow>& info) { return std::string(info.param.name); });

// The line limit is read at construction and again when a session begins; the stored 1 has no
// effect in between, so the panel's limit stays at 3 until then.
TEST_F(LivePreviewStateTest, FreshStateAndMaxLinesFromTheSettings) {
  defaults.setInteger(QStringLiteral("settings.livePreviewMaxLines"), 3);
  LivePreviewState& s = make();
  EXPECT_TRUE(s.isEnabledForSession());
  EXPECT_TRUE(s.producesPartialResults());
  EXPECT_EQ(s.maxLines(), 3);
  defaults.setInteger(QStringLiteral("settings.livePreviewMaxLines"), 1);
  EXPECT_EQ(s.maxLines(), 3);
  s.beginSession(true, true, {});
  EXPECT_EQ(s.maxLines(), 1);
}

// --- enabling ---------------------------------------------------------------------------------------------------

struct EngineRow {
  const char* name;
  const char* engineType;  // nullptr: absent
  bool settingOn;
  // Also says how often: exactly once during construction if set.
  std::optional<EngineKind> asked;  // none: the predicate is not asked
};

class EngineSupport : public LivePreviewStateTest, public ::testing::WithParamInterface<EngineRow> {};

// The stored values are written before `make()`, because the constructor reads them. The predicate
// answers yes in all rows, so `isEnabled()` follows the setting alone.
TEST_P(EngineSupport, AsksThePredicateWithTheStoredEngine) {
  const EngineRow& row = GetParam();
  if (row.engineType) defaults.setString(QStringLiteral("settings.engineType"), QString::fromLatin1(row.engineType));
  defaults.setBool(QStringLiteral("settings.livePreviewEnabled"), row.settingOn);
  make(true);
  if (row.asked) {
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], *row.asked);
  } else {
    EXPECT_TRUE(asked.empty());
  }
  EXPECT_EQ(state_->isEnabled(), row.settingOn);
}

// A missing engine and an unknown one both fall back to speechmatics. With the setting off the
// answer could not matter, and the predicate is not asked.
INSTANTIATE_TEST_SUITE_P(Rows, EngineSupport,
                         ::testing::Values(EngineRow{"Local", "parlet", true, EngineKind::parlet},
                                           EngineRow{"Online", "speechmatics", true, EngineKind::speechmatics},
                                           EngineRow{"Absent", nullptr, true, EngineKind::speechmatics},
                                           EngineRow{"Unknown", "other", true, EngineKind::speechmatics},
                                           EngineRow{"SettingOff", "speechmatics", false, std::nullopt}),
                         [](const ::testing::TestParamInfo<EngineRow>& info) { return std::string(info.param.name); });

// Only the step from disabled to enabled lifts a dismissal: a refresh without a change keeps it,
// and so does switching off.
TEST_F(LivePreviewStateTest, ADismissalLastsUntilThePreviewIsNewlyEnabled) {
  LivePreviewState& s = make();
  s.setDismissedForSession(true);
  s.beginSession(true, true, {});
  EXPECT_FALSE(s.shouldShowPanel()) << "the next session stays hidden";
  QSignalSpy enabled(&s, &LivePreviewState::enabledChanged);
  s.refreshEngineSupport();
  EXPECT_TRUE(s.isDismissedForSession()) << "no change, no reset";
  defaults.setBool(QStringLiteral("settings.livePreviewEnabled"), false);
  s.refreshEngineSupport();
  EXPECT_FALSE(s.isEnabled());
  EXPECT_TRUE(s.isDismissedForSession());
  defaults.setBool(QStringLiteral("settings.livePreviewEnabled"), true);
  s.refreshEngineSupport();
  EXPECT_TRUE(s.isEnabled());
  EXPECT_FALSE(s.isDismissedForSession());
  // The session begun above is still listening, so the panel returns without a new
  // `beginSession()`.
  EXPECT_TRUE(s.shouldShowPanel());
  // One signal for switching off and one for switching on; the refresh that changed nothing sent
  // none.
  EXPECT_EQ(enabled.size(), 2);
}

}  // namespace
}  // namespace sorvane
