// The launch: setup wizard first, then the main start, the engine start, the first-run windows and the once-only end
// of the start-up flow with the shortcut balloon.
#include "ShellTestFixture.h"

#include "src/online/RelayConfig.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "platform/fake/FakeBundleInfo.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "src/ui/setup/SetupWindowController.h"
#include "src/ui/setup/TutorialWindowController.h"
#include "src/ui/setup/UsageConsentWindowController.h"

#include <QMenu>
#include <QMenuBar>

#include <chrono>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Kind = AppState::Kind;

// Walks the open tutorial to its last step and presses "Start dictating", which closes the window.
void finishTutorial(AppDelegate& delegate) {
  // The caller must have checked that the tutorial window is open, because the pointer is
  // dereferenced here without a test. The model belongs to that window, so the reference is not
  // used after the final step has closed it.
  TutorialModel& model = delegate.tutorialWindow()->model();
  model.next();  // past the welcome page, which has no skip
  while (!model.isLast()) model.skip();
  // On the last step next() finishes instead of moving on. The callers run settle() afterwards,
  // before they look at what the finish has stored or opened.
  model.next();
}

// The first launch has two stages. Until the wizard finishes, neither the tray icon, the main
// menu, the voice bar nor the voice input exists; finish() then leads to the main start in the
// same process, without a second launch().
TEST_F(ShellTest, FirstLaunchShowsOnlyTheSetupWizardUntilItFinishes) {
  // The other tests launch with setup already recorded as done, so the key has to go before
  // launch() reads it.
  defaults.removeObject(QStringLiteral("setup.isCompleted"));
  launch();
  ASSERT_NE(delegate().setupWindow(), nullptr);
  QWidget* wizard = delegate().setupWindow()->window();
  ASSERT_NE(wizard, nullptr);
  EXPECT_TRUE(wizard->isVisible());
  EXPECT_EQ(delegate().statusItem(), nullptr);
  EXPECT_EQ(delegate().mainMenu(), nullptr);
  EXPECT_EQ(delegate().voiceBarWindow(), nullptr);
  // A null pointer here means that the voice input was not even created, so nothing can touch the
  // microphone while the wizard is open.
  EXPECT_EQ(services.voice, nullptr);

  // A reopen request (a second launch) brings the hidden wizard back and answers false.
  wizard->hide();
  EXPECT_FALSE(delegate().handleReopen());
  EXPECT_TRUE(wizard->isVisible());

  // The main start is checked only after settle() has run the pending work. The same
  // handleReopen() that answered false during the wizard answers true once it is gone.
  delegate().setupWindow()->finish();
  settle();
  EXPECT_TRUE(defaults.boolValue(QStringLiteral("setup.isCompleted")));
  EXPECT_EQ(delegate().setupWindow(), nullptr);
  EXPECT_NE(delegate().statusItem(), nullptr);
  EXPECT_NE(delegate().mainMenu(), nullptr);
  ASSERT_NE(delegate().voiceBarWindow(), nullptr);
  EXPECT_TRUE(delegate().voiceBarWindow()->isVisible());
  EXPECT_EQ(delegate().appState().kind, Kind::idle);
  EXPECT_TRUE(delegate().handleReopen());
}

// Leaving the wizard early must neither count as finishing it nor lose the progress made. The test
// advances by one page, closes the window and then reads what the next launch would start from.
TEST_F(ShellTest, ClosingTheWizardBeforeItsFinishQuitsAndTheNextLaunchResumesOnTheNextPage) {
  defaults.removeObject(QStringLiteral("setup.isCompleted"));
  launch();
  ASSERT_NE(delegate().setupWindow(), nullptr);
  delegate().setupWindow()->viewModel().advance();
  int quits = 0;
  // Connected after the launch and before the close, so that the counter sees the quit request
  // whenever it comes. It has to stay at 0 until settle() and be exactly 1 afterwards.
  QObject::connect(&delegate(), &AppDelegate::terminationRequested, [&] { ++quits; });
  delegate().setupWindow()->window()->close();
  EXPECT_EQ(quits, 0) << "the quit comes after the close has been handled";
  settle();
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(infos().contains(QStringLiteral("Setup window closed before finishing — quitting")));
  EXPECT_EQ(delegate().setupWindow(), nullptr);
  EXPECT_EQ(delegate().statusItem(), nullptr);
  EXPECT_FALSE(defaults.boolValue(QStringLiteral("setup.isCompleted")));
  // completedPage holds the last page that was passed, not the page to show. One advance() from
  // the first page stores 0, and startPage() turns that 0 into the page after it, accessibility.
  EXPECT_EQ(defaults.integerValue(QStringLiteral("setup.completedPage")), 0);
  EXPECT_EQ(SetupViewModel::startPage(defaults), SetupPage::accessibility);
}

// The summary may tell whether a secret is present but never its value. One secret is given and
// the other left out, so both wordings, configured and MISSING, appear in the same line.
TEST_F(ShellTest, TheLaunchLogsOneRelaySummaryRightAfterItsFirstLineAndNoSecret) {
  const platform::FakeBundleInfo info({{QStringLiteral("RelayEnv"), QStringLiteral("prod")},
                                       {QStringLiteral("RelayClientId"), QStringLiteral("client-a")},
                                       {QStringLiteral("RelayBaseHost"), QStringLiteral("relay.example.com")}});
  // Only a pointer to this object goes into the services, so it has to be set before launch() and
  // stay alive while the launch uses it.
  const online::RelayConfig relay(info, online::RelaySecrets{QStringLiteral("salt-s3cret"), std::nullopt}, log);
  services.relay = &relay;
  launch();
  const QStringList lines = infos();
  const qsizetype launched = lines.indexOf(QStringLiteral("Application launched"));
  ASSERT_GE(launched, 0);
  // value() gives an empty string when the index is past the end, so a missing summary fails this
  // comparison instead of reading outside the list.
  EXPECT_EQ(lines.value(launched + 1),
            QStringLiteral("Relay config: env=prod client_id=client-a host=relay.example.com salt=configured "
                           "client_auth=MISSING"));
  EXPECT_EQ(lines.filter(QStringLiteral("Relay config:")).size(), 1);
  // Goes through the records of every level, not just the info lines. It searches for a fragment
  // found only in the salt's value, because the word salt itself is a legitimate part of the
  // summary.
  for (const auto& record : log.records()) EXPECT_FALSE(record.message.contains(QStringLiteral("s3cret")));
}

// A desktop without a tray still gets the icon's menu on the voice bar, and the log says so.
TEST_F(ShellTest, WithoutATrayTheVoiceBarCarriesTheStatusMenu) {
  services.trayAvailable = false;
  launch();
  // The tray object and its menu are made even when the desktop shows no tray, which gives the
  // voice bar's menu something to be compared with.
  ASSERT_NE(services.tray, nullptr);
  ASSERT_NE(services.tray->menu, nullptr);
  ASSERT_NE(delegate().floatingWindow().contextMenu(), nullptr);
  EXPECT_EQ(delegate().floatingWindow().contextMenu()->actions().size(), services.tray->menu->actions().size());
  // This message is logged at the Default level, so infos() is not the place to look for it. The
  // size of 1 also rules out a repeated message.
  EXPECT_EQ(log.messages(platform::LogLevel::Default)
                .filter(QStringLiteral("No system tray on this desktop; the voice bar's menu stands in for the tray menu"))
                .size(),
            1);
}

// The counterpart of the reopen during the wizard: with no wizard to bring back, the answer is
// true and none is created.
TEST_F(ShellTest, WithSetupDoneTheReopenRequestChangesNothing) {
  launch();
  EXPECT_TRUE(delegate().handleReopen());
  EXPECT_EQ(delegate().setupWindow(), nullptr);
}

// The loading state would be over before launch() returns, so the gate holds the engine start open
// long enough to check it. Opening the gate lets the rest of the sequence run.
TEST_F(ShellTest, EngineStartGoesFromLoadingToIdleInOrder) {
  // The voice input is created during the launch, so the gate can only be closed through this
  // hook, which gets the fake before its engines are started.
  services.prepareVoice = [](test::FakeVoiceInput& voice) { voice.engineGate.close(); };
  launch();
  EXPECT_EQ(delegate().appState().kind, Kind::loading);
  EXPECT_EQ(delegate().statusItem()->image(), StatusImage::loading);
  // The device subscriptions also hear the current default once, which restarts idle capture.
  EXPECT_EQ(services.calls, (QStringList{"keys.start", "voice.warmUpCapture", "voice.startEngines",
                                         "voice.restartIdleCapture"}));

  services.voice->engineGate.open();
  settle();
  EXPECT_EQ(delegate().appState().kind, Kind::idle);
  // mid(4) skips the four calls checked above. The settings are applied only after the engines
  // have started, and the glossary is warmed up last.
  EXPECT_EQ(services.calls.mid(4), (QStringList{"voice.applyEngineSettings", "voice.warmUpGlossary"}));
  EXPECT_TRUE(infos().contains("Parlet started successfully"));
  EXPECT_TRUE(infos().contains("All models loaded — ready"));
  EXPECT_TRUE(delegate().startupFlowCompleted());
}

// Each row makes one of the two engine steps fail, either the start itself or the applying of the
// settings after it. The name becomes the suffix of the test's name.
struct EngineFailureRow {
  const char* name;
  bool failStart;
  bool failSettings;
};

class EngineFailureTest : public ShellTest, public ::testing::WithParamInterface<EngineFailureRow> {};

// Both failures must look the same to the user: an error state with the tray's error image. They
// must not block the tutorial, the consent window or the end of the start-up flow.
TEST_P(EngineFailureTest, ShowsTheErrorAndStillRunsTheFirstRunSteps) {
  // With either key present its window would be skipped, so both are removed to make the whole
  // first-run chain appear.
  defaults.removeObject(QStringLiteral("settings.hasCompletedTutorial"));
  defaults.removeObject(QStringLiteral("settings.usageStatsConsentAsked"));
  services.prepareVoice = [row = GetParam()](test::FakeVoiceInput& voice) {
    if (row.failStart) voice.startEnginesError = QStringLiteral("no model");
    if (row.failSettings) voice.applySettingsError = QStringLiteral("no model");
  };
  launch();
  ASSERT_EQ(delegate().appState().kind, Kind::error);
  EXPECT_EQ(delegate().appState().error, DictationAppError::modelLoadFailed("no model"));
  EXPECT_EQ(delegate().statusItem()->image(), StatusImage::error);
  // The log holds a placeholder instead of the error text, while the state above keeps the full
  // text for display.
  EXPECT_TRUE(errors().contains("Failed to start engine: <private>"));
  EXPECT_FALSE(infos().contains("All models loaded — ready"));
  // The warm-up comes after both steps that can fail, so it must be missing in either row.
  EXPECT_FALSE(services.calls.contains("voice.warmUpGlossary"));

  // The windows come one after the other: the consent window exists only after the tutorial has
  // finished, and the flow is complete only after the consent window has finished too.
  ASSERT_NE(delegate().tutorialWindow(), nullptr);
  finishTutorial(delegate());
  settle();
  ASSERT_NE(delegate().usageConsentWindow(), nullptr);
  delegate().usageConsentWindow()->finish();
  settle();
  EXPECT_TRUE(delegate().startupFlowCompleted());
  // Not idle: the balloon is not shown and its counter is not used up.
  EXPECT_FALSE(delegate().floatingWindow().barState().showBalloon());
  // Checks that the key is absent rather than 0, which proves that nothing was written. A later
  // launch without the error still has all three showings left.
  EXPECT_FALSE(defaults.contains(QStringLiteral("settings.balloonShowCount")));
  EXPECT_EQ(delegate().appState().kind, Kind::error);
}

INSTANTIATE_TEST_SUITE_P(Steps, EngineFailureTest,
                         ::testing::Values(EngineFailureRow{"startEngines", true, false},
                                           EngineFailureRow{"applyEngineSettings", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the tutorial early lets the start-up flow go on but records nothing, so only a run to
// the last step sets the completed flag. The test also follows the taskbar entry and the key
// monitors while the window comes and goes.
TEST_F(ShellTest, TutorialClosedEarlyComesBackCompletedOnlyWhenFinished) {
  defaults.removeObject(QStringLiteral("settings.hasCompletedTutorial"));
  // With the Dock setting off, the app is regular only because of the tutorial's window, so the
  // return to accessory after the close can be seen.
  defaults.setBool(QStringLiteral("settings.showInDock"), false);
  launch();
  ASSERT_NE(delegate().tutorialWindow(), nullptr);
  EXPECT_EQ(delegate().activationPolicy(), ActivationPolicy::regular);
  ASSERT_NE(services.taskbar, nullptr);
  EXPECT_TRUE(services.taskbar->isShown()) << "the tutorial's window is in the taskbar";
  EXPECT_FALSE(delegate().startupFlowCompleted());

  // The tutorial window taking and losing the keyboard switches the local key monitors.
  QWidget* window = delegate().tutorialWindow()->window();
  ASSERT_NE(window, nullptr);
  window->activateWindow();
  settle();
  window->close();
  settle();
  const QStringList monitors = services.calls.filter("keys.localMonitors");
  ASSERT_FALSE(monitors.isEmpty());
  // Only the first and last calls are fixed, since focus may switch in between. What counts is
  // that the monitors go on with the window and are off at the end.
  EXPECT_EQ(monitors.first(), "keys.localMonitors(1)");
  EXPECT_EQ(monitors.last(), "keys.localMonitors(0)");
  EXPECT_EQ(delegate().tutorialWindow(), nullptr);
  EXPECT_FALSE(defaults.contains(QStringLiteral("settings.hasCompletedTutorial")));
  EXPECT_EQ(delegate().activationPolicy(), ActivationPolicy::accessory);
  // Out of the taskbar at the main start (Show in Dock off), in it while the tutorial shows, out once it closed.
  EXPECT_EQ(services.taskbar->changes, (std::vector<bool>{false, true, false}));
  EXPECT_TRUE(delegate().startupFlowCompleted());  // the consent step followed (already asked)

  // The tutorial can be opened again by hand after the start-up flow has ended, and finishing it
  // then stores the flag just as it would at launch.
  delegate().showTutorial();
  ASSERT_NE(delegate().tutorialWindow(), nullptr);
  finishTutorial(delegate());
  settle();
  EXPECT_TRUE(defaults.boolValue(QStringLiteral("settings.hasCompletedTutorial")));
}

// One path through the consent step: what is stored before the launch, what the user does, and
// what must be stored and reported afterwards.
struct ConsentRow {
  const char* name;
  bool asked;
  bool enabledBefore;
  std::optional<bool> choice;  // none: the window's close button
  bool dialogShown;
  bool enabledAfter;
  QStringList reporterCalls;  // launch resumes the queue; the dialog's choice refreshes the consent
};

class ConsentStepTest : public ShellTest, public ::testing::WithParamInterface<ConsentRow> {};

// Rows that were already asked pass straight through, and the others must answer or close the
// dialog first. Either way the asked flag ends up set, so the dialog does not return at the next
// launch.
TEST_P(ConsentStepTest, StoresTheChoiceOnceAndEndsTheStartupFlow) {
  const ConsentRow& row = GetParam();
  if (!row.asked) defaults.removeObject(QStringLiteral("settings.usageStatsConsentAsked"));
  defaults.setBool(QStringLiteral("settings.usageStatsEnabled"), row.enabledBefore);
  services.withReporter = true;
  launch();
  EXPECT_EQ(delegate().usageConsentWindow() != nullptr, row.dialogShown);
  if (row.dialogShown) {
    EXPECT_FALSE(delegate().startupFlowCompleted());
    UsageConsentWindowController& dialog = *delegate().usageConsentWindow();
    // The two ways out differ: finish() stores the given choice, while closing the window leaves
    // the statistics setting as it was, yet still counts as having been asked.
    if (row.choice) {
      dialog.setConsented(*row.choice);
      dialog.finish();
    } else {
      dialog.window()->close();
    }
    settle();
    EXPECT_EQ(delegate().usageConsentWindow(), nullptr);
    EXPECT_TRUE(infos().contains(QStringLiteral("Usage stats notice shown (enabled=%1)")
                                     .arg(row.enabledAfter ? "true" : "false")));
  }
  EXPECT_TRUE(delegate().startupFlowCompleted());
  EXPECT_TRUE(defaults.boolValue(QStringLiteral("settings.usageStatsConsentAsked")));
  EXPECT_EQ(defaults.boolValue(QStringLiteral("settings.usageStatsEnabled")), row.enabledAfter);
  // Compares the whole list, so an extra call fails too. In the rows with the dialog,
  // flushIfEnabled must be missing although the setting was on before: nothing is sent before the
  // user has seen the notice.
  EXPECT_EQ(services.reporter.calls, row.reporterCalls);
}

// Only the declining row changes the stored setting, from true to false. Closing the window keeps
// true, and the row with the statistics off expects no reporter call at all.
INSTANTIATE_TEST_SUITE_P(
    Paths, ConsentStepTest,
    ::testing::Values(ConsentRow{"alreadyAsked", true, true, std::nullopt, false, true, {"flushIfEnabled"}},
                      ConsentRow{"alreadyAskedStatisticsOff", true, false, std::nullopt, false, false, {}},
                      ConsentRow{"participates", false, true, true, true, true, {"refreshConsent"}},
                      ConsentRow{"declines", false, true, false, true, false, {"refreshConsent"}},
                      ConsentRow{"closesWindow", false, true, std::nullopt, true, true, {"refreshConsent"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stored count of none leaves the key unset, which must behave like 0.
struct BalloonRow {
  const char* name;
  std::optional<qint64> storedCount;
  bool shown;
  qint64 countAfter;
};

class BalloonTest : public ShellTest, public ::testing::WithParamInterface<BalloonRow> {};

// The counter goes up only when the balloon is shown. With 2 stored it shows a third time and
// stores 3; with 3 stored it stays hidden and the count remains 3.
TEST_P(BalloonTest, ShowsAtMostThreeTimesOverAllLaunches) {
  const BalloonRow& row = GetParam();
  if (row.storedCount) defaults.setInteger(QStringLiteral("settings.balloonShowCount"), *row.storedCount);
  launch();
  EXPECT_EQ(delegate().floatingWindow().barState().showBalloon(), row.shown);
  EXPECT_EQ(defaults.integerValue(QStringLiteral("settings.balloonShowCount")), row.countAfter);
}

// The rows two and three sit on either side of the limit. The row many shows that a larger count
// is left at 9 and not cut back to 3.
INSTANTIATE_TEST_SUITE_P(Counts, BalloonTest,
                         ::testing::Values(BalloonRow{"absent", std::nullopt, true, 1},
                                           BalloonRow{"zero", 0, true, 1}, BalloonRow{"one", 1, true, 2},
                                           BalloonRow{"two", 2, true, 3}, BalloonRow{"three", 3, false, 3},
                                           BalloonRow{"many", 9, false, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// The test's scheduler moves only when told to, so the limit can be checked to the millisecond:
// visible at 59,999 ms and gone at 60,000 ms.
TEST_F(ShellTest, BalloonHidesAfterSixtySecondsOrAtTheShortcut) {
  launch();
  VoiceBarState& bar = delegate().floatingWindow().barState();
  ASSERT_TRUE(bar.showBalloon());
  scheduler.advance(59'999ms);
  EXPECT_TRUE(bar.showBalloon());
  scheduler.advance(1ms);
  EXPECT_FALSE(bar.showBalloon());
  EXPECT_EQ(scheduler.pendingCount(), 1u);  // only the voice bar's display poll, which runs for the bar's life
}

TEST_F(ShellTest, ShortcutDismissesTheBalloonAndItsTimer) {
  launch();
  ASSERT_TRUE(delegate().floatingWindow().barState().showBalloon());
  // Calls the callback the key monitor would call. No time is advanced, so the lower pending count
  // below shows that the hide timer was cancelled and did not simply run out.
  services.keys->onDismissBalloon();
  EXPECT_FALSE(delegate().floatingWindow().barState().showBalloon());
  EXPECT_EQ(scheduler.pendingCount(), 1u);  // only the voice bar's display poll
}

// For both panels a missing key means open, so removing the keys is enough to have them shown at
// the end of the flow.
TEST_F(ShellTest, StartupFlowEndsOnceAndOpensThePanelsLeftOpen) {
  defaults.removeObject(QStringLiteral("settings.isHistoryPanelVisible"));
  defaults.removeObject(QStringLiteral("settings.showSettingsPanelOnStartup"));
  launch();
  ASSERT_NE(delegate().historyWindow(), nullptr);
  EXPECT_TRUE(delegate().historyWindow()->state().isVisible());
  EXPECT_TRUE(delegate().floatingWindow().barState().isHistoryPanelOpen());
  ASSERT_NE(delegate().settingsWindow(), nullptr);
  SettingsWindowController* settings = delegate().settingsWindow();
  EXPECT_EQ(defaults.integerValue(QStringLiteral("settings.balloonShowCount")), 1);

  // A second call must do nothing: the settings window is still the same object, and the balloon
  // count stays at 1 instead of rising to 2.
  access().finishStartupFlow();
  EXPECT_EQ(delegate().settingsWindow(), settings);
  EXPECT_EQ(defaults.integerValue(QStringLiteral("settings.balloonShowCount")), 1);
}

// The setting is read at the launch, and with no tutorial or other first-run window open nothing
// overrides it, so the app stays out of the taskbar.
TEST_F(ShellTest, ShowInDockDecidesTheActivationPolicyAfterTheMainStart) {
  defaults.setBool(QStringLiteral("settings.showInDock"), false);
  launch();
  EXPECT_EQ(delegate().activationPolicy(), ActivationPolicy::accessory);
  ASSERT_NE(services.taskbar, nullptr);
  EXPECT_FALSE(services.taskbar->isShown());
}

}  // namespace
}  // namespace sorvane
