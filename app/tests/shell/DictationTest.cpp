// The dictation state machine, select-to-edit and the watchdogs of the application delegate, over fakes on a
// manual clock: states, the calls into the services in order, deliveries, usage records and log lines.
#include "ShellTestFixture.h"

#include "src/ui/panels/LivePreviewView.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/SelectEditPillController.h"
#include "src/ui/panels/VoiceBarState.h"


#include <QToolButton>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::Not;

namespace sorvane {
namespace {

using Kind = AppState::Kind;

// The count is taken from the length of the QString, which is in UTF-16 units; it equals the
// number of characters for the plain ASCII texts the tests count, for example 7 for "segment".
RecognitionResult result(const QString& text) {
  RecognitionResult r;
  r.text = text;
  r.engineScalarCount = text.size();
  r.processingTimeMs = 120;
  return r;
}

// A test drives the delegate with key() or with the callbacks of the fake voice input, moves time
// by hand with the scheduler, and reads the outcome from services.calls. That one list is shared
// by the muter, the cues, the voice input and the clipboard, so it also shows the order between
// them.
class Dictation : public ShellTest {
 protected:
  // The mute setting is stored before launch(), and the call lists below count on "muter.mute"
  // being there. Clearing the calls after the launch lets a test compare the whole list from its
  // first key on.
  void SetUp() override {
    defaults.setBool(QString::fromLatin1(SettingsKey::muteWhenDictating), true);
    launch();
    ASSERT_EQ(delegate().appState().kind, Kind::idle) << errors().join('\n').toStdString();
    services.calls.clear();
  }

  // Settling runs the work that is ready but does not move the manual clock, so a step behind a
  // delay, such as the delivery after 100 ms, still needs scheduler.advance().
  void key(KeyAction action) {
    keys().onAction(action);
    settle();
  }
  test::FakeKeyControl& keys() { return *services.keys; }
  test::FakeVoiceInput& voice() { return *services.voice; }
  Kind state() { return delegate().appState().kind; }
  // Sets the state directly, with no key action before it; this is how a test reaches a state such
  // as loading.
  void setState(Kind kind) { access().setState(AppState::of(kind)); }
  // The prefix matches both kinds of delivery, "clipboard.paste(...)" and "clipboard.type(...)",
  // so an empty list means that neither happened.
  QStringList deliveries() const { return services.calls.filter(QStringLiteral("clipboard.")); }
  // The texts come in the order of the records, newest first: after "one" and then "two" the list
  // is {"two", "one"}.
  QStringList history() {
    QStringList texts;
    for (const auto& record : delegate().historyService().records()) texts << record.text;
    return texts;
  }
  // The usage dashboard's session count.
  qint64 dashboardSessions() { return access().usageDashboard().stats().totalSessions; }
  // A push-to-talk dictation up to the moment its result is pending.
  void pushToTalkUntilRecognizing(const QString& text) {
    // Set before the keys because the fake answers the stop with it. It stays set for later
    // dictations until a test replaces or resets it.
    voice().transcript = result(text);
    key(KeyAction::startRecording);
    // A failed ASSERT in a helper returns from the helper alone; the calling test goes on with its
    // own checks.
    ASSERT_EQ(state(), Kind::recording);
    key(KeyAction::stopAndRecognize);
  }
};

// --- starts and aborts ---

TEST_F(Dictation, PushToTalkStartMutesRecordsAndCues) {
  key(KeyAction::startRecording);
  EXPECT_EQ(state(), Kind::recording);
  // The whole list is compared, so an extra call fails too. The output is muted before the capture
  // starts, and the start cue comes only after the capture is running. Push-to-talk asks for
  // live=1, where a hands-free start from standby asks for live=0.
  EXPECT_EQ(services.calls, (QStringList{"muter.mute", "voice.startRecording(live=1,edit=0)", "cue.start"}));
  EXPECT_EQ(keys().currentAppState.kind, Kind::recording) << "the key handler follows the state";
}

// One row is a key action that must have no effect in the given state; the name becomes the suffix
// of the test's name.
struct IgnoredStart {
  const char* name;
  Kind from;
  KeyAction action;
};

class StartsIgnored : public Dictation, public ::testing::WithParamInterface<IgnoredStart> {};

TEST_P(StartsIgnored, StateAndServicesUntouched) {
  // The calls are cleared after the state is forced, so that anything the change itself logs does
  // not count against the key.
  setState(GetParam().from);
  services.calls.clear();
  key(GetParam().action);
  EXPECT_EQ(state(), GetParam().from);
  // Only a start of the capture is ruled out here; the check says nothing about other calls.
  EXPECT_TRUE(services.calls.filter(QStringLiteral("voice.startRecording")).isEmpty()) << services.calls.join(", ").toStdString();
}

// The last row is a stop and not a start: in idle there is nothing to stop, and the state must
// stay idle. GoogleTest accepts only letters, digits and underscores in the generated names, and
// they must be unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Table, StartsIgnored,
    ::testing::Values(IgnoredStart{"PushInLoading", Kind::loading, KeyAction::startRecording},
                      IgnoredStart{"PushWhileRecording", Kind::recording, KeyAction::startRecording},
                      IgnoredStart{"PushWhileHandsFree", Kind::handsFreeRecording, KeyAction::startRecording},
                      IgnoredStart{"HandsFreeInLoading", Kind::loading, KeyAction::startHandsFreeFromStandby},
                      IgnoredStart{"HandsFreeWhileRecording", Kind::recording, KeyAction::startHandsFreeFromStandby},
                      IgnoredStart{"StopInIdle", Kind::idle, KeyAction::stopAndRecognize}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dictation, FailedRecordingStartUnmutesAndKeepsTheState) {
  voice().startRecordingError = QStringLiteral("Audio engine error: no device");
  key(KeyAction::startRecording);
  EXPECT_EQ(state(), Kind::idle);
  // Muting comes before the start is tried, so a failed start has to undo it or the output would
  // stay silent. No cue sounds, because the start cue waits for a successful start.
  EXPECT_EQ(services.calls, (QStringList{"muter.mute", "voice.startRecording(live=1,edit=0)", "muter.unmute"}));
  EXPECT_THAT(errors(), Contains(QStringLiteral("Failed to start recording: <private>")));
}

// The capture's start is awaited (the sound server may be slow): the dictation has begun for the keys at once, and a
// stop or a cancel asked meanwhile is done once the start has ended, never lost and never before it.
TEST_F(Dictation, AStopOrCancelWhileTheMicrophoneStartsWaitsForTheStart) {
  voice().transcript = result(QStringLiteral("hello"));
  // While this gate is closed the start has been asked for but does not end, which keeps the
  // dictation between its first key and a running microphone.
  voice().captureStartGate.close();
  key(KeyAction::startRecording);
  EXPECT_EQ(state(), Kind::recording) << "a release now must find the dictation begun";
  // The cue is still missing from the list: it belongs to the end of the start, not to the key
  // press.
  EXPECT_EQ(services.calls, (QStringList{"muter.mute", "voice.startRecording(live=1,edit=0)"}));
  key(KeyAction::stopAndRecognize);
  key(KeyAction::startRecording);  // a second press while starting starts nothing more
  EXPECT_EQ(state(), Kind::recording);
  EXPECT_EQ(services.calls.count(QStringLiteral("voice.startRecording(live=1,edit=0)")), 1);
  EXPECT_FALSE(services.calls.contains(QStringLiteral("cue.stop")));
  voice().captureStartGate.open();
  settle();
  // The stop cue must be the very next entry after the start cue, for example at index 3 when the
  // start cue is at 2. If both were missing the check would still fail, since -1 + 1 is 0 and not
  // -1.
  EXPECT_EQ(services.calls.indexOf(QStringLiteral("cue.start")) + 1, services.calls.indexOf(QStringLiteral("cue.stop")))
      << services.calls.join(", ").toStdString();
  // One second is well past the 100 ms delay of a push-to-talk delivery, so the waiting stop must
  // have led to exactly one paste by now.
  scheduler.advance(1s);
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(hello)"});
  EXPECT_EQ(state(), Kind::idle);

  services.calls.clear();
  voice().captureStartGate.close();
  key(KeyAction::startHandsFreeFromStandby);
  EXPECT_EQ(state(), Kind::handsFreeRecording);
  key(KeyAction::cancelRecording);
  // The cancel is only remembered at this point; it reaches the voice input after the gate opens.
  EXPECT_FALSE(services.calls.contains(QStringLiteral("voice.cancelRecording")));
  voice().captureStartGate.open();
  settle();
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.cancelRecording")));
  EXPECT_FALSE(services.calls.contains(QStringLiteral("voice.startStreaming"))) << "cancelled before its stream";

  // A start that fails while a stop waits: back to idle, nothing stopped or delivered.
  services.calls.clear();
  // The error is reported only when the gate opens, after the stop has been asked for, so the
  // waiting stop meets a start that never succeeded.
  voice().startRecordingError = QStringLiteral("Audio engine error: no device");
  voice().captureStartGate.close();
  key(KeyAction::startRecording);
  key(KeyAction::stopAndRecognize);
  voice().captureStartGate.open();
  settle();
  EXPECT_EQ(state(), Kind::idle);
  // With the start failed, the waiting stop leaves no trace: no cue and no transcription, just the
  // unmute that takes back the mute.
  EXPECT_EQ(services.calls, (QStringList{"muter.mute", "voice.startRecording(live=1,edit=0)", "muter.unmute"}));
}

TEST_F(Dictation, HandsFreeStartAndAFailedStreamAbortsToIdle) {
  key(KeyAction::startHandsFreeFromStandby);
  EXPECT_EQ(state(), Kind::handsFreeRecording);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.startStreaming")));

  // Ends the first, working dictation so that the next start comes from idle again, this time with
  // a stream that fails.
  key(KeyAction::cancelRecording);
  voice().startStreamingError = QStringLiteral("Recognition failed: engine not connected");
  services.calls.clear();
  key(KeyAction::startHandsFreeFromStandby);
  EXPECT_EQ(state(), Kind::idle);
  // The stream is opened last, when the capture runs and the start cue has sounded. Its failure
  // therefore needs the full abort: capture cancelled, stop cue, output unmuted. These are the
  // same three calls in the same order as for a cancel by key.
  EXPECT_EQ(services.calls, (QStringList{"muter.mute", "voice.startRecording(live=0,edit=0)", "cue.start",
                                         "voice.startStreaming", "voice.cancelRecording", "cue.stop", "muter.unmute"}));
  EXPECT_THAT(errors(),
              Contains(QStringLiteral("Failed to start streaming recognition: <private>")));
}

TEST_F(Dictation, CancelInIdleRunsTheWholeAbortSequence) {
  key(KeyAction::cancelRecording);
  EXPECT_EQ(state(), Kind::idle);
  // The abort does not depend on a dictation being under way: all three calls are made from idle
  // as well.
  EXPECT_EQ(services.calls, (QStringList{"voice.cancelRecording", "cue.stop", "muter.unmute"}));
}

TEST_F(Dictation, DeniedMicrophoneShowsTheAlertAndStartsNothing) {
  services.microphone->authorized = false;
  // The fake alert answers that the user wants the settings, which is why they are expected to
  // open once below.
  services.alertOpensSettings = true;
  key(KeyAction::startRecording);
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_EQ(services.microphoneAlerts, 1);
  EXPECT_EQ(services.microphone->settingsOpened, 1);
  // The permission is looked at before the capture is asked for, so a refusal leaves no start to
  // undo.
  EXPECT_TRUE(services.calls.filter(QStringLiteral("voice.startRecording")).isEmpty()) << services.calls.join(", ").toStdString();
  EXPECT_THAT(errors(), Contains(QStringLiteral("Microphone permission not granted — showing alert")));
}

// --- stops, recognition and delivery ---

TEST_F(Dictation, PushToTalkResultIsDeliveredATenthOfASecondLater) {
  pushToTalkUntilRecognizing(QStringLiteral("hello world"));
  EXPECT_EQ(state(), Kind::recognizing);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("cue.stop")));
  // The level shown in the bar must fall back to zero on the stop, or the last loudness would stay
  // visible during recognition.
  EXPECT_EQ(delegate().floatingWindow().barState().analyzerLevel().amplitude, 0.0f);
  // The two steps pin the delay from both sides: nothing after 99 ms, and the paste exactly at 99
  // + 1 = 100 ms. The state stays recognizing until the text is delivered.
  scheduler.advance(99ms);
  EXPECT_TRUE(deliveries().isEmpty());
  EXPECT_EQ(state(), Kind::recognizing);
  scheduler.advance(1ms);
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(hello world)"});
  EXPECT_EQ(history(), QStringList{"hello world"});
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_EQ(dashboardSessions(), 1);
}

TEST_F(Dictation, DirectInputTypesAndAnEmptyResultDeliversNothing) {
  // Changed after the launch and still effective, so the input method has to be read for the
  // delivery and not just once at startup.
  defaults.setString(QString::fromLatin1(SettingsKey::inputMethod), QStringLiteral("directInput"));
  pushToTalkUntilRecognizing(QStringLiteral("typed text"));
  scheduler.advance(100ms);
  EXPECT_EQ(deliveries(), QStringList{"clipboard.type(typed text)"});

  services.calls.clear();
  // The fake would otherwise return "typed text" again; without a transcript the stop yields no
  // result.
  voice().transcript.reset();
  key(KeyAction::startRecording);
  key(KeyAction::stopAndRecognize);
  EXPECT_EQ(state(), Kind::idle) << "no result: straight back to idle";
  scheduler.advance(1s);
  EXPECT_TRUE(deliveries().isEmpty());
  // The one session is the dictation from the first half of the test; the empty one must not raise
  // the count to 2.
  EXPECT_EQ(dashboardSessions(), 1) << "a dictation without segments leaves no record";
}

TEST_F(Dictation, FailedRecognitionIsShownAsANoticeAndDeliversNothing) {
  voice().recognitionFailure = QStringLiteral("Recognition failed: Engine not connected");
  key(KeyAction::startRecording);
  key(KeyAction::stopAndRecognize);
  EXPECT_EQ(state(), Kind::idle);
  const auto& notice = delegate().floatingWindow().barState().noticeMessage();
  ASSERT_TRUE(notice.has_value()) << "a failure is not the same as hearing nothing";
  EXPECT_EQ(*notice, QStringLiteral("Recognition failed: Engine not connected"));
  scheduler.advance(1s);
  EXPECT_TRUE(deliveries().isEmpty());
  EXPECT_TRUE(history().isEmpty());
}

TEST_F(Dictation, NewStartWhileRecognizingDropsTheOldSessionWhoseLateStopNeverResetsTheNewOne) {
  // Holds the first session's stop open, so that its recognition is still unfinished when the next
  // dictation starts.
  voice().stopGate.close();
  pushToTalkUntilRecognizing(QStringLiteral("first"));
  EXPECT_EQ(state(), Kind::recognizing);
  services.calls.clear();
  key(KeyAction::startRecording);
  EXPECT_EQ(state(), Kind::recording);
  // The old session must be cancelled before anything of the new one begins, because both use the
  // same voice input.
  EXPECT_EQ(services.calls.first(), QStringLiteral("voice.cancelRecording"));
  EXPECT_THAT(infos(),
              Contains(QStringLiteral("New dictation started while recognizing — dropping the previous session")));

  voice().stopGate.open();  // the dropped session's stop completes now
  settle();
  // Gives the late result its 100 ms delivery delay. When that delivery ends it would normally
  // return the state to idle, which must not happen to a dictation that has meanwhile begun.
  scheduler.advance(100ms);
  EXPECT_EQ(state(), Kind::recording) << "the late completion leaves the new dictation alone";
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(first)"}) << "its text is still delivered";
}

TEST_F(Dictation, HandsFreeResultsAreDeliveredAtOnceAndOneDictationIsOneRecord) {
  key(KeyAction::startRecording);
  // The switch happens in the middle of the hold: the running push-to-talk dictation becomes a
  // hands-free one without a stop in between.
  key(KeyAction::startHandsFreeRecording);
  ASSERT_EQ(state(), Kind::handsFreeRecording);
  ASSERT_TRUE(voice().streamingResult);
  voice().streamingResult(result(QStringLiteral("one")));
  voice().streamingResult(result(QStringLiteral("two")));
  // The clock has not moved, so both texts went out without the 100 ms wait of push-to-talk, in
  // the order in which they arrived.
  EXPECT_EQ(deliveries(), (QStringList{"clipboard.paste(one)", "clipboard.paste(two)"}));
  EXPECT_EQ(state(), Kind::handsFreeRecording);

  key(KeyAction::stopAndRecognize);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.stopStreaming")));
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_EQ(history(), (QStringList{"two", "one"}));
  EXPECT_EQ(dashboardSessions(), 1) << "the switch kept the push-to-talk builder";
}

// A hands-free dictation with the online engine: the preview shows partials at once, a reconnecting status until
// the next partial, the commits of a fallback engine without partials line by line up to the line limit; it is
// dragged away and then hidden by its button.
class LivePreviewSession : public Dictation {
 protected:
  // The settings and the user hash have to be in place before Dictation::SetUp(), because that
  // launches the application. The voice input is told to produce partials afterwards, before any
  // dictation starts.
  void SetUp() override {
    defaults.setString(QString::fromLatin1(SettingsKey::engineType), QStringLiteral("speechmatics"));
    defaults.setInteger(QStringLiteral("settings.livePreviewMaxLines"), 3);
    services.userHash = QString(64, QLatin1Char('a'));
    Dictation::SetUp();
    voice().producesPartials = true;
  }
};

TEST_F(LivePreviewSession, PartialsStatusFallbackCommitsDragAndClose) {
  LivePreviewState& preview = access().livePreview();
  LivePreviewWindowController& window = access().livePreviewWindow();
  ASSERT_TRUE(preview.isEnabled());
  key(KeyAction::startHandsFreeFromStandby);
  ASSERT_EQ(state(), Kind::handsFreeRecording);
  ASSERT_NE(window.panel(), nullptr);
  EXPECT_TRUE(window.panel()->isVisible());

  voice().onPartialText(QStringLiteral("hello"));
  EXPECT_EQ(preview.displayText(), QStringLiteral("hello"));
  voice().onSessionStatus(VoiceSessionStatus::reconnecting);
  EXPECT_EQ(preview.status(), LivePreviewStatus::reconnecting);
  // The next partial alone clears the reconnecting status; no separate status message is sent for
  // it.
  voice().onPartialText(QStringLiteral("hello world"));
  EXPECT_EQ(preview.status(), std::nullopt);

  // The fake stops offering partials before the change of engine is announced, so that whoever
  // asks during the announcement already gets the new answer.
  voice().producesPartials = false;  // the fallback engine takes over
  voice().onEngineChanged(EngineKind::parlet);
  ASSERT_TRUE(voice().streamingResult);
  // Taken before the first commit, as the height to compare the grown window with.
  const double oneLine = window.contentHeight();
  // Five commits go beyond the limit of three lines set in SetUp(). The limit applies to the
  // height of the window only: the committed text keeps all five sentences.
  for (int i = 1; i <= 5; ++i) voice().streamingResult(result(QStringLiteral("Sentence %1.").arg(i)));
  settle();
  EXPECT_EQ(preview.committedText(), QStringLiteral("Sentence 1.\nSentence 2.\nSentence 3.\nSentence 4.\nSentence 5."));
  EXPECT_GT(window.contentHeight(), oneLine);
  const double grown = window.contentHeight();
  voice().streamingResult(result(QStringLiteral("Sentence 6.")));
  settle();
  // The window was already at its limit after five sentences, so a sixth must leave the height
  // exactly as it was.
  EXPECT_EQ(window.contentHeight(), grown) << "three lines at most";

  platform::Displays& displays = *access().displays();
  const platform::ScreenRect placed = displays.frameOf(*window.panel());
  // Moving the panel by 50 from where it was placed is what counts as dragging it away.
  displays.setFrameOrigin(*window.panel(), {placed.x, placed.y + 50});
  EXPECT_TRUE(window.isDetached());

  window.view()->hideButton()->click();
  settle();
  EXPECT_FALSE(window.panel()->isVisible());
  // Hiding the preview has to reset the bar's flag as well. It does not end the dictation, which
  // is why a stop follows.
  EXPECT_FALSE(delegate().floatingWindow().barState().isLivePreviewActive());
  key(KeyAction::stopAndRecognize);
  EXPECT_EQ(state(), Kind::idle);
}

// Quitting during a hands-free dictation: its usage is recorded on the machine, and its event joins the pending queue
// when the user allows usage statistics and the reporter accepts events.
struct ShutdownUsageCase {
  const char* name;
  // The number of results that arrive before quitting; with 0 there is nothing to record.
  int segments;
  std::optional<bool> statsEnabled;  // none: never stored
  // If false, the event is still offered to the reporter, but none is appended.
  bool accepting;
  // The fake's answer to the wait for the file; false stands for a wait that runs out.
  bool storesInTime;
  qint64 dashboardSessions;
  size_t appended;
};

class ShutdownUsage : public Dictation, public ::testing::WithParamInterface<ShutdownUsageCase> {};

TEST_P(ShutdownUsage, UnfinishedDictationIsRecordedAndItsEventHandedOver) {
  const ShutdownUsageCase& c = GetParam();
  services.userHash = QStringLiteral("user-hash");
  services.withReporter = true;
  services.reporter.accepting = c.accepting;
  services.reporter.storesInTime = c.storesInTime;
  // With no value the key is left untouched, which tests the default and not a stored choice.
  if (c.statsEnabled) defaults.setBool(QString::fromLatin1(SettingsKey::usageStatsEnabled), *c.statsEnabled);
  key(KeyAction::startRecording);
  key(KeyAction::startHandsFreeRecording);
  ASSERT_EQ(state(), Kind::handsFreeRecording);
  for (int i = 0; i < c.segments; ++i) voice().streamingResult(result(QStringLiteral("segment")));

  delegate().applicationShouldTerminate();
  EXPECT_EQ(dashboardSessions(), c.dashboardSessions);
  const auto& appended = services.reporter.appended();
  ASSERT_EQ(appended.size(), c.appended);
  if (!appended.empty()) {
    EXPECT_EQ(appended[0].segmentCount, static_cast<uint32_t>(c.segments));
    // Each result is the word "segment" with 7 characters, so two of them must add up to 14 in a
    // single event.
    EXPECT_EQ(appended[0].characterCount, static_cast<uint32_t>(7 * c.segments));
  }
  // On the main thread, no upload: the events are appended, then the file gets at most 3 s.
  const bool built = c.segments > 0 && c.statsEnabled.value_or(true);
  // Whether the reporter accepts is not part of the condition, since that is found out by the call
  // itself: the row with one segment and accepting=false expects both calls and yet 0 appended
  // events.
  EXPECT_EQ(services.reporter.calls,
            built ? QStringList({"appendIfAccepting", "waitUntilStored(3000)"}) : QStringList());
  // The error belongs to a wait that was made and ran out; a dictation without an event never
  // waits and so logs nothing.
  EXPECT_EQ(errors().contains(QStringLiteral("Usage event enqueue timed out at shutdown")), built && !c.storesInTime);
}

// The session count and the event count differ on purpose: with statistics off, or a reporter that
// does not accept, the local record is still kept (1) while no event is appended (0).
INSTANTIATE_TEST_SUITE_P(
    Cases, ShutdownUsage,
    ::testing::Values(ShutdownUsageCase{"NoSegmentRecordsNothing", 0, std::nullopt, true, true, 0, 0},
                      ShutdownUsageCase{"ConsentNeverStored", 2, std::nullopt, true, true, 1, 1},
                      ShutdownUsageCase{"StatisticsOn", 2, true, true, true, 1, 1},
                      ShutdownUsageCase{"StatisticsOffKeepsOnlyTheLocalRecord", 2, false, true, true, 1, 0},
                      ShutdownUsageCase{"ReporterNotAccepting", 1, true, false, true, 1, 0},
                      ShutdownUsageCase{"TheFileNotWrittenInTimeIsLogged", 1, true, true, false, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dictation, PasteLastTranscriptDeliversTheNewestTextOrNothing) {
  // With an empty history the key must do nothing at all.
  key(KeyAction::pasteLastTranscript);
  EXPECT_TRUE(deliveries().isEmpty());
  pushToTalkUntilRecognizing(QStringLiteral("older"));
  scheduler.advance(100ms);
  pushToTalkUntilRecognizing(QStringLiteral("newest"));
  scheduler.advance(100ms);
  services.calls.clear();
  key(KeyAction::pasteLastTranscript);
  // The repeat is delivered without advancing the clock, unlike the dictation that produced the
  // text.
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(newest)"});
  EXPECT_EQ(history().size(), 2) << "a repeat adds no history entry";
  EXPECT_EQ(state(), Kind::idle);
}

// --- silence watchdog and notice ---

struct SilenceCase {
  // The times are counted from the start of the dictation, and "stopped" is what must hold at
  // checkAt.
  const char* name;
  std::chrono::seconds lastTextAt;  // after the start; 0: none but the start itself
  std::chrono::seconds checkAt;
  bool stopped;
};

class SilenceWatchdog : public Dictation, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(SilenceWatchdog, StopsAfter480SecondsWithoutText) {
  // Read before the start key, so that the times of the table and the watchdog count from the same
  // moment.
  const auto started = scheduler.now();
  key(KeyAction::startHandsFreeFromStandby);
  if (GetParam().lastTextAt.count() > 0) {
    scheduler.advanceTo(started + GetParam().lastTextAt);
    // A partial text is enough to count as speech, even though it is never delivered.
    voice().onPartialText(QStringLiteral("…"));
  }
  scheduler.advanceTo(started + GetParam().checkAt);
  settle();
  EXPECT_EQ(state() != Kind::handsFreeRecording, GetParam().stopped);
  const auto& notice = delegate().floatingWindow().barState().noticeMessage();
  // The notice goes together with the automatic stop: it must be absent as long as the dictation
  // still runs.
  EXPECT_EQ(notice.has_value(), GetParam().stopped);
  if (GetParam().stopped) {
    EXPECT_EQ(*notice, QStringLiteral("Dictation was stopped because there was silence for a while."));
    scheduler.advance(10s);
    EXPECT_FALSE(delegate().floatingWindow().barState().noticeMessage().has_value()) << "the notice goes after 10 s";
  }
}

// The 480 s run from the latest text, or from the start if there was none. Text at 15 s moves the
// end to 15 + 480 = 495 s, so the dictation still runs at 494 s and has stopped at 495 s.
INSTANTIATE_TEST_SUITE_P(
    Table, SilenceWatchdog,
    ::testing::Values(SilenceCase{"SilentUntilTheTickAt480", 0s, 480s, true},
                      SilenceCase{"SilentTickAt465", 0s, 479s, false},
                      SilenceCase{"TextAt15KeepsItUntil495", 15s, 494s, false},
                      SilenceCase{"TextAt15StopsAt495", 15s, 495s, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- recoveries ---

TEST_F(Dictation, FourthUnexpectedStopInOneHandsFreeDictationAborts) {
  key(KeyAction::startHandsFreeFromStandby);
  // Each of the three recoveries succeeds, yet the count is not reset by that: it holds for the
  // whole dictation, and the fourth stop ends it.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    services.calls.clear();
    voice().onUnexpectedStop();
    settle();
    // The recovery waits half a second before it starts the capture again; without this step the
    // state would be checked in the middle of the pause.
    scheduler.advance(500ms);
    settle();
    ASSERT_EQ(state(), Kind::handsFreeRecording) << attempt;
    // The old stream and capture are closed before the settings are applied and both are started
    // anew, the capture before the stream. No cue and no mute call appear, so the user hears
    // nothing of the recovery.
    EXPECT_EQ(services.calls, (QStringList{"voice.stopStreaming", "voice.cancelRecording",
                                           "voice.applyEngineSettings", "voice.startRecording(live=0,edit=0)",
                                           "voice.startStreaming"}))
        << attempt;
  }
  // The clock is not advanced after this one: the abort comes at once, without the pause of a
  // recovery.
  voice().onUnexpectedStop();
  settle();
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_THAT(errors(), Contains(QStringLiteral("Audio engine failed to recover after 3 attempts — cancelling session")));
}

TEST_F(Dictation, RecoveryStopsWhenTheUserEndedTheDictationDuringThePause) {
  key(KeyAction::startHandsFreeFromStandby);
  voice().onUnexpectedStop();
  settle();
  // The recovery is still in its half-second pause here, so it must check on waking whether its
  // dictation is still there.
  key(KeyAction::cancelRecording);
  // Cleared after the cancel, so that the empty list below shows what the waking recovery does and
  // not what the cancel did.
  services.calls.clear();
  scheduler.advance(500ms);
  settle();
  EXPECT_TRUE(services.calls.isEmpty()) << services.calls.join(", ").toStdString();
  EXPECT_THAT(infos(), Contains(QStringLiteral("Session ended during audio recovery — not resuming")));
}

TEST_F(Dictation, OverlappingRecoveriesStartTheCaptureOnce) {
  // Makes the fake report a running capture after a start, which the second recovery needs in
  // order to see that the first has already done the work.
  voice().startRecordingStartsCapture = true;
  key(KeyAction::startHandsFreeFromStandby);
  voice().applyGate.close();  // the settings push is slow
  // Both rounds go past their pause and then stand at the closed gate, so two recoveries are
  // waiting for the same settings push when it opens.
  for (int stop = 0; stop < 2; ++stop) {
    voice().onUnexpectedStop();
    settle();
    scheduler.advance(500ms);
    settle();
  }
  services.calls.clear();
  voice().applyGate.open();
  settle();
  EXPECT_EQ(services.calls.filter(QStringLiteral("voice.startRecording")).size(), 1) << services.calls.join(", ").toStdString();
  EXPECT_EQ(services.calls.filter(QStringLiteral("voice.startStreaming")).size(), 1);
  EXPECT_EQ(state(), Kind::handsFreeRecording);
}

TEST_F(Dictation, AHandsFreeSessionRestartedForANewDefaultMicrophoneCountsItsLastResults) {
  key(KeyAction::startHandsFreeFromStandby);
  services.devices->setDefault(QStringLiteral("alsa_input.other"), QStringLiteral("Other"));
  services.devices->publishDefault();
  settle();
  scheduler.advance(1s);
  settle();
  // Makes sure the restart really took place; otherwise the rest would pass for a session that was
  // never restarted.
  ASSERT_THAT(infos(), Contains(QStringLiteral("Hands-free recording restarted with new default device")));
  // The stop flushes the stream: its last result comes while the stop runs, after the dictation let go of its
  // usage record; it still belongs to it.
  voice().streamStopGate.close();
  key(KeyAction::stopAndRecognize);
  voice().streamingResult(result(QStringLiteral("last words")));
  voice().streamStopGate.open();
  settle();
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(last words)"});
  // The count also shows that the restart did not split the dictation into two records.
  EXPECT_EQ(dashboardSessions(), 1) << "the result counted for its dictation";
}

TEST_F(Dictation, UnexpectedStopCancelsPushToTalkAndAServerEndStopsHandsFree) {
  // Gives the fake a text to return, so that a wrong transcription would have something to
  // deliver.
  voice().transcript = result(QStringLiteral("never transcribed"));
  key(KeyAction::startRecording);
  voice().onUnexpectedStop();
  settle();
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_THAT(services.calls, Not(Contains(QStringLiteral("voice.stopAndTranscribe"))));

  key(KeyAction::startHandsFreeFromStandby);
  // The end of the stream on the server's side takes the normal way out, stopping the stream,
  // whereas the unexpected stop above cancels the push-to-talk.
  voice().onStreamingEnded(false);
  settle();
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.stopStreaming")));
}

// --- select-to-edit ---

class SelectEdit : public Dictation {
 protected:
  // All of this must be set before the launch in Dictation::SetUp(). Arming needs the setting
  // switched on, an engine that supports it and a selected text; the last test of this file
  // changes the engine alone and gets an ordinary dictation.
  void SetUp() override {
    defaults.setBool(QString::fromLatin1(SettingsKey::selectToEditEnabled), true);
    defaults.setString(QString::fromLatin1(SettingsKey::engineType), QStringLiteral("speechmatics"));
    services.userHash = QString(64, QLatin1Char('a'));
    services.selection = QStringLiteral("thanks for the report");
    Dictation::SetUp();
  }
  SelectEditPillState& pill() {
    return AppDelegateTestAccess{delegate()}.selectEditPill().state();
  }
};

TEST_F(SelectEdit, ArmedDictationSendsTheInstructionAndPastesTheAnswer) {
  voice().selectEditAnswer = SelectEditResponse{QStringLiteral("Thank you very much for the report."), true, 840};
  pushToTalkUntilRecognizing(QStringLiteral("make it polite"));
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.startRecording(live=1,edit=1)")));
  // The request carries the selected text and the spoken instruction as separate fields, in that
  // order.
  EXPECT_THAT(services.calls,
              Contains(QStringLiteral("voice.selectEdit(ptt|thanks for the report|make it polite)")));
  // The answer is pasted without advancing the clock; the 100 ms delay belongs to ordinary
  // push-to-talk results.
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(Thank you very much for the report.)"});
  EXPECT_THAT(services.calls, Contains(QStringLiteral("cue.apply")));
  EXPECT_TRUE(history().isEmpty()) << "an applied edit adds no history entry";
  EXPECT_EQ(state(), Kind::idle);
  EXPECT_THAT(infos(), Contains(QStringLiteral("Select edit applied")));
}

struct EditOutcome {
  const char* name;
  QString instruction;
  // None means that the fake service gives no answer.
  std::optional<SelectEditResponse> answer;
  std::optional<QString> pillText;  // shown as an error afterwards; none: the pill is gone
  bool inHistory;
};

class SelectEditOutcomes : public SelectEdit, public ::testing::WithParamInterface<EditOutcome> {};

TEST_P(SelectEditOutcomes, NothingIsPasted) {
  voice().selectEditAnswer = GetParam().answer;
  pushToTalkUntilRecognizing(GetParam().instruction);
  EXPECT_TRUE(deliveries().isEmpty());
  const auto& message = pill().message();
  // An ASSERT, because the text is read from the message only when both sides agree that there is
  // one.
  ASSERT_EQ(message.has_value(), GetParam().pillText.has_value());
  if (message) {
    EXPECT_EQ(message->text, *GetParam().pillText);
    EXPECT_TRUE(message->isError);
  }
  EXPECT_EQ(history().contains(GetParam().instruction), GetParam().inHistory);
}

// The first two rows have no answer, just like the last, but show a message of their own, so it is
// the instruction that decides them: blank, or 501 characters long. Only the long one enters the
// history, so that text dictated by mistake is not lost. An empty answer and a failed service both
// leave no message in the pill.
INSTANTIATE_TEST_SUITE_P(
    Table, SelectEditOutcomes,
    ::testing::Values(
        EditOutcome{"BlankInstruction", QStringLiteral("  "), std::nullopt, QStringLiteral("Nothing was said"), false},
        EditOutcome{"LongInstructionGoesToHistory", QString(501, QLatin1Char('x')), std::nullopt,
                    QStringLiteral("That sounded like dictation, not a command"), true},
        EditOutcome{"NotInterpreted", QStringLiteral("sing"), SelectEditResponse{std::nullopt, false, std::nullopt},
                    QStringLiteral("Try rephrasing"), false},
        EditOutcome{"InterpretedButEmpty", QStringLiteral("shorter"), SelectEditResponse{QString(), true, 5},
                    std::nullopt, false},
        EditOutcome{"ServiceFailed", QStringLiteral("shorter"), std::nullopt, std::nullopt, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SelectEdit, LocalEngineNeverArmsAndALateAnswerAfterCancelIsDropped) {
  // Keeps the answer back until the dictation has been cancelled; it then arrives for a session
  // that no longer exists.
  voice().selectEditGate.close();
  voice().selectEditAnswer = SelectEditResponse{QStringLiteral("late"), true, 1};
  pushToTalkUntilRecognizing(QStringLiteral("make it shorter"));
  key(KeyAction::cancelRecording);
  voice().selectEditGate.open();
  settle();
  EXPECT_TRUE(deliveries().isEmpty());
  EXPECT_THAT(log.messages(platform::LogLevel::Default),
              Contains(QStringLiteral("Select edit result arrived after the session ended — dropping")));

  // The selection and the prepared answer are still in place, so the engine alone makes the
  // difference. It is changed while the program runs, so it has to be looked at on each start.
  defaults.setString(QString::fromLatin1(SettingsKey::engineType), QStringLiteral("parlet"));
  services.calls.clear();
  pushToTalkUntilRecognizing(QStringLiteral("make it shorter"));
  // An ordinary dictation again, so its text needs the 100 ms that an edit does without.
  scheduler.advance(100ms);
  EXPECT_THAT(services.calls, Contains(QStringLiteral("voice.startRecording(live=1,edit=0)")));
  EXPECT_EQ(deliveries(), QStringList{"clipboard.paste(make it shorter)"}) << "an ordinary dictation";
}

}  // namespace
}  // namespace sorvane
