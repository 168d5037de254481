// Termination and the auxiliary commands.
#include "ShellTestFixture.h"

#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "src/ui/setup/AboutView.h"

#include <QCheckBox>
#include <QLabel>
#include <QTest>
#include <QToolButton>

namespace sorvane {
namespace {

using Kind = AppState::Kind;

// List equality pins the order as well as the content: the keys stop first, then the output is
// unmuted, then the voice side is cleaned up. The calls are cleared once both windows are open, so
// entries from the launch do not count.
TEST_F(ShellTest, TerminationUnmutesBeforeStoppingTheEngineAndRunsOnce) {
  launch();
  delegate().openHistory();
  delegate().openSettings();
  services.calls.clear();
  access().prepareForTermination();
  EXPECT_EQ(services.calls, (QStringList{"keys.stop", "muter.unmute", "voice.cleanup"}));
  EXPECT_EQ(delegate().settingsWindow(), nullptr);
  EXPECT_EQ(delegate().historyWindow(), nullptr);
  // The panel does not come back at the next start.
  EXPECT_FALSE(defaults.boolValue(QStringLiteral("settings.isHistoryPanelVisible")));

  // The list is not cleared in between, so a size of 3 means that neither the second call nor
  // quitApp() added an entry.
  access().prepareForTermination();
  delegate().quitApp();
  EXPECT_EQ(services.calls.size(), 3);
}

// Without the completed flag the launch leads into the wizard. This test does not clear the
// recorded calls, so the single expected entry also says that the launch recorded none. The unmute
// is still expected, while keys and voice have nothing to stop.
TEST_F(ShellTest, TerminationDuringTheSetupWizardStopsNothingThatDidNotStart) {
  defaults.removeObject(QStringLiteral("setup.isCompleted"));
  launch();
  access().prepareForTermination();
  EXPECT_EQ(services.calls, (QStringList{"muter.unmute"}));
  EXPECT_EQ(delegate().setupWindow(), nullptr);
}

TEST_F(ShellTest, SettingsFingerprintIsTakenOnlyDuringADictation) {
  launch();
  for (Kind kind : {Kind::recording, Kind::handsFreeRecording}) {
    access().setState(AppState::of(kind));
    access().showSettingsWindow();
    EXPECT_EQ(access().fingerprintAtOpen(), delegate().appSettings().sessionSettingsFingerprint());
  }
  // The recording passes above leave a fingerprint behind, so the first pass here also checks that
  // the old value is gone. Recognizing counts as outside the dictation.
  for (Kind kind : {Kind::idle, Kind::recognizing, Kind::loading}) {
    access().setState(AppState::of(kind));
    access().showSettingsWindow();
    EXPECT_FALSE(access().fingerprintAtOpen().has_value());
  }
}

TEST_F(ShellTest, TheGeneralPanesStatisticsSwitchRefreshesTheReportersConsent) {
  services.withReporter = true;
  launch();
  // Drops whatever the launch reported, so the comparison below allows exactly one refreshConsent,
  // the one from the click.
  services.reporter.calls.clear();
  delegate().openSettings();
  QCheckBox* statistics = delegate().settingsWindow()->window()->findChild<QCheckBox*>(QStringLiteral("UsageStatsToggle"));
  ASSERT_NE(statistics, nullptr);
  statistics->click();
  EXPECT_FALSE(delegate().appSettings().usageStatsEnabled());
  EXPECT_EQ(services.reporter.calls, QStringList{"refreshConsent"});
}

TEST_F(ShellTest, HistoryPanelFollowsTheHistoryAndCopiesThroughTheClipboard) {
  launch();
  delegate().historyService().add(QStringLiteral("first"));
  delegate().openHistory();
  HistoryWindowController& history = *delegate().historyWindow();
  ASSERT_EQ(history.state().records().size(), 1);
  // Added while the window is open, so the list has to follow the service without reopening.
  // Records run newest first: first() is "second", and the delete below removes that one and
  // leaves "first".
  delegate().historyService().add(QStringLiteral("second"));
  ASSERT_EQ(history.state().records().size(), 2);
  EXPECT_EQ(history.state().records().first().text, "second");

  history.onCopy(QStringLiteral("second"));
  EXPECT_TRUE(services.calls.contains("clipboard.copy(second)"));
  history.onDelete(history.state().records().first().id);
  EXPECT_EQ(delegate().historyService().records().size(), 1);
  history.onClearAll();
  EXPECT_TRUE(history.state().records().isEmpty());
}

TEST_F(ShellTest, AboutWindowShowsTheDeviceIdCopiesItAndIsRaisedWhileVisibleAndRebuiltAfterClosing) {
  const QString hash(64, QLatin1Char('c'));
  services.userHash = hash;
  launch();
  delegate().showAboutPanel();
  QWidget* about = nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (top->objectName() == "AboutWindow" && top->isVisible()) about = top;
  }
  ASSERT_NE(about, nullptr);
  EXPECT_EQ(about->windowTitle(), "About " + AppSettings::productName());
  EXPECT_EQ(about->size(), QSize(620, 300));
  auto* view = about->findChild<AboutView*>();
  ASSERT_NE(view, nullptr);
  ASSERT_NE(view->findChild<QLabel*>(QStringLiteral("userIdText")), nullptr);
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("userIdText"))->text(), hash);
  services.calls.clear();
  QTest::mouseClick(view->findChild<QToolButton*>(QStringLiteral("copyUserIdButton")), Qt::LeftButton);
  EXPECT_EQ(services.calls, QStringList{"clipboard.copy(" + hash + ")"});

  // QPointer turns null when its widget is destroyed, which tells a raised window from a rebuilt
  // one. After the close the old window must be deleted, not hidden, so about and view are not to
  // be used from there on.
  QPointer<QWidget> first(about);
  delegate().showAboutPanel();
  EXPECT_TRUE(first && first->isVisible());
  EXPECT_TRUE(view->didCopyUserId()) << "raising keeps the feedback";
  first->close();
  delegate().showAboutPanel();
  EXPECT_TRUE(first.isNull());
}

}  // namespace
}  // namespace sorvane
