// The settings window controller offscreen on two screens: one window, re-centred on the pointer's display at every
// show, its size limits, onClose once per close, closures read when their event happens and held weakly; and the
// reviewed pictures of its panes.
#include "src/ui/settings/SettingsWindowController.h"

#include "src/ui/settings/CustomPromptEditorSheet.h"
#include "src/ui/settings/FillerWordsEditorSheet.h"
#include "src/ui/settings/ReplacementEditorSheet.h"
#include "src/ui/settings/WakeWordEditorSheet.h"
#include "src/ui/settings/TranscriptionSettingsView.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/QtDisplays.h"

#include "Screenshot.h"
#include "UiFixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

#include "../QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// Runs a SettingsWindowController over in-memory defaults and platform fakes, drives its widgets
// directly, and reads the outcome from the window, the stored defaults, the fake displays or a
// reference picture. The fixture owns the state behind services(), so a test sets a default, the
// mouse position or the user hash first and then shows the window. Where a position or a picture
// is checked, test::nextTurn() comes first, to let queued event-loop work finish before anything
// is measured.
class SettingsWindow : public ::testing::Test {
 protected:
  // The hash is supplied through a closure that reads userHash at each call, so a test can reset
  // it between controllers. The closure captures the fixture and must not be called once that is
  // gone.
  SettingsServices services() {
    return SettingsServices{defaults, dashboard, displays,
                            [this]() -> std::optional<QString> { return userHash; },
                            delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}};
  }
  // Looks only in the pane now on display and gives null when it has no check box of that name, so
  // the tab holding the toggle must be selected first.
  static QCheckBox* toggle(SettingsWindowController& controller, const char* name) {
    return controller.view()->pane()->findChild<QCheckBox*>(QString::fromLatin1(name));
  }

  platform::MemoryUserDefaults defaults;
  // Declared before dashboard, whose initialiser takes a path inside it; members are built in
  // declaration order.
  QTemporaryDir folder;
  UsageDashboardService dashboard{folder.filePath(QStringLiteral("usage-stats.json"))};
  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
  std::optional<QString> userHash = QString(64, QLatin1Char('a'));
};

TEST_F(SettingsWindow, ShowsOneWindowReCentredOnThePointersDisplayWithANewToken) {
  SettingsWindowController controller(services());
  EXPECT_EQ(controller.window(), nullptr) << "nothing is built before the first show";
  displays.mouse = {100, 100};
  controller.show();
  test::nextTurn();
  QWidget* window = controller.window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(720, 520));
  EXPECT_NEAR(displays.frameOf(*window).midX(), 720, 0.5);

  const QUuid firstToken = controller.state().appearanceToken();
  // Left at x = 50 the window would be centred near 410, so only a fresh centring on B can give
  // 2400.
  window->move(50, 50);  // the user moved it
  displays.mouse = {2000, 500};
  controller.show();
  test::nextTurn();
  EXPECT_EQ(controller.window(), window) << "the same window";
  EXPECT_NEAR(displays.frameOf(*window).midX(), 2400, 0.5) << "centred on B";
  EXPECT_NE(controller.state().appearanceToken(), firstToken);
}

TEST_F(SettingsWindow, CanOnlyBeMadeTallerUpTo700) {
  SettingsWindowController controller(services());
  controller.show();
  QWidget* window = controller.window();
  EXPECT_EQ(window->minimumSize(), QSize(720, 520));
  EXPECT_EQ(window->maximumSize(), QSize(720, 700));
  // The least and greatest widths are equal, so 900 is cut to 720, while a height of 650 lies
  // between 520 and 700 and is kept.
  window->resize(900, 650);
  EXPECT_EQ(window->size(), QSize(720, 650));
  window->resize(720, 900);
  EXPECT_EQ(window->height(), 700);
}

TEST_F(SettingsWindow, EachCloseReportsOnceAndTheSelectedTabSurvives) {
  SettingsWindowController controller(services());
  controller.show();
  controller.window()->close();  // before onClose was assigned: not reported later
  int closes = 0;
  controller.onClose = [&] { ++closes; };
  EXPECT_EQ(closes, 0);
  controller.show();
  controller.view()->selectTab(SettingsTab::transcription);
  controller.window()->close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(controller.window()->isVisible());
  controller.show();
  EXPECT_EQ(controller.view()->selectedTab(), SettingsTab::transcription);
  EXPECT_EQ(controller.view()->sidebar()->currentRow(), 2);
  controller.window()->close();
  EXPECT_EQ(closes, 2);
}

TEST_F(SettingsWindow, ClosuresAreReadWhenTheirEventHappens) {
  SettingsWindowController controller(services());
  controller.show();
  QCheckBox* dock = toggle(controller, "ShowInDockToggle");
  ASSERT_NE(dock, nullptr);
  dock->click();  // no closure yet: dropped
  QList<bool> reported;
  controller.onDockVisibilityChange = [&](bool show) { reported << show; };
  // The box starts checked: the first click clears it and goes unreported, this one checks it
  // again, so the list holds a single true.
  dock->click();
  EXPECT_EQ(reported, QList<bool>{true});
  EXPECT_EQ(defaults.object(QString::fromLatin1(SettingsKey::showInDock)), QVariant(true));

  int livePreviewReports = 0;
  controller.onLivePreviewSettingsChange = [&] { ++livePreviewReports; };
  controller.view()->selectTab(SettingsTab::transcription);
  auto* pane = qobject_cast<TranscriptionSettingsView*>(controller.view()->pane());
  ASSERT_NE(pane, nullptr);
  // QComboBox signals a change only when the index differs, so this counts on the picker standing
  // on another entry than the first.
  pane->findChild<QComboBox*>(QStringLiteral("EnginePicker"))->setCurrentIndex(0);
  EXPECT_EQ(livePreviewReports, 1) << "the engine choice reports as a live preview change";
}

TEST_F(SettingsWindow, AWindowOutlivingItsControllerReachesNothing) {
  auto controller = std::make_unique<SettingsWindowController>(services());
  controller->show();
  int closes = 0;
  controller->onClose = [&] { ++closes; };
  QPointer<QWidget> window = controller->window();
  QPointer<SettingsView> view = controller->view();
  controller.reset();
  ASSERT_TRUE(window);  // deleted later
  // This close and the click below reach live widgets after the controller has gone, so their
  // handlers must notice that it is missing rather than use it.
  window->close();
  QCheckBox* dock = view->pane()->findChild<QCheckBox*>(QStringLiteral("ShowInDockToggle"));
  dock->click();
  EXPECT_EQ(closes, 0);
  // Deferred deletions are not handled by a plain processEvents() call, so they are delivered by
  // type here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(window);
}

TEST_F(SettingsWindow, ShowingEveryTabWritesNothing) {
  SettingsWindowController controller(services());
  controller.show();
  // Counted after the first show, so the comparison covers selecting the tabs and closing, not
  // building the window.
  const int writes = defaults.writeCount();
  for (SettingsTab tab : allSettingsTabs()) controller.view()->selectTab(tab);
  controller.window()->close();
  EXPECT_EQ(defaults.writeCount(), writes);
}

TEST_F(SettingsWindow, FollowsThePointerAcrossTheDesktopsTwoScreens) {
  if (QGuiApplication::platformName() != QLatin1String("offscreen") || QGuiApplication::screens().size() != 2)
    GTEST_SKIP() << "needs the offscreen platform with two screens";
  platform::QtDisplays desktop;
  SettingsWindowController controller(SettingsServices{
      defaults, dashboard, desktop, nullptr,
      delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}});
  for (QScreen* screen : QGuiApplication::screens()) {
    // The pointer is put 7 and 5 pixels off the centre, a distance of 12 as measured below, so a
    // window centred on the pointer instead of the screen would exceed the limit of 2.
    QCursor::setPos(screen->geometry().center() + QPoint(7, 5));
    controller.show();
    test::nextTurn();
    const QPoint centre = controller.window()->frameGeometry().center();
    EXPECT_LE((centre - screen->availableGeometry().center()).manhattanLength(), 2)
        << screen->name().toStdString() << " " << centre.x() << "," << centre.y();
  }
}

// --- pictures ---

class SettingsPictures : public SettingsWindow {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no picture is compared when the
  // fonts could not be pinned.
  void SetUp() override { ASSERT_EQ(test::pinFonts(), ""); }
  void check(SettingsTab tab, const QString& name) {
    // A fresh controller for each picture means the defaults and the hash set just before are in
    // place when its window is built.
    SettingsWindowController controller(services());
    controller.show();
    controller.view()->selectTab(tab);
    test::nextTurn();
    EXPECT_EQ(test::checkScreenshot(*controller.window(), name), "");
    controller.window()->close();
  }
};

TEST_F(SettingsPictures, General) {
  check(SettingsTab::general, QStringLiteral("settings-general"));
  userHash.reset();
  check(SettingsTab::general, QStringLiteral("settings-general-no-hash"));
}

TEST_F(SettingsPictures, Transcription) {
  check(SettingsTab::transcription, QStringLiteral("settings-transcription-online"));
  defaults.setString(QString::fromLatin1(SettingsKey::engineType), QStringLiteral("parlet"));
  check(SettingsTab::transcription, QStringLiteral("settings-transcription-offline"));
  // The stored engine is removed again so that the next picture differs from the online one by the
  // live preview alone.
  defaults.removeObject(QString::fromLatin1(SettingsKey::engineType));
  defaults.setBool(QString::fromLatin1(SettingsKey::livePreviewEnabled), false);
  check(SettingsTab::transcription, QStringLiteral("settings-transcription-preview-off"));
  // Live preview is still stored as off here, so the last picture combines that with the missing
  // hash.
  userHash.reset();
  check(SettingsTab::transcription, QStringLiteral("settings-transcription-no-hash"));
}

TEST_F(SettingsPictures, FillerWordsSheet) {
  FillerWordsEditorSheet sheet(defaults);
  sheet.resize(480, 360);
  sheet.show();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(sheet, QStringLiteral("settings-filler-words")), "");
}

TEST_F(SettingsPictures, TextSheets) {
  // The texts put each sheet in its refusing state from the start: 2001 characters are over the
  // prompt's limit, and two letters are too short for a start phrase.
  CustomPromptEditorSheet prompt(QString(2001, QLatin1Char('a')), nullptr);
  prompt.show();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(prompt, QStringLiteral("settings-custom-prompt-over-limit")), "");
  WakeWordEditorSheet wake(QStringLiteral("ab"), nullptr);
  wake.show();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(wake, QStringLiteral("settings-start-phrase-too-short")), "");
}

TEST_F(SettingsPictures, Presets) {
  AppSettings(defaults).initializePresets();
  AppSettings(defaults).selectPreset(TranscriptionPresetKind::quality);
  // Each AppSettings is a temporary over the same defaults, so currentPresetValues() sees the
  // quality preset selected above; the edited copy is then saved over that same preset.
  AppSettings(defaults).savePreset(
      [&] {
        TranscriptionPreset p = AppSettings(defaults).currentPresetValues();
        p.customInstruction = QStringLiteral("Spell our product names in uppercase.");
        return p;
      }(),
      TranscriptionPresetKind::quality);
  check(SettingsTab::presets, QStringLiteral("settings-presets-quality"));
  userHash.reset();
  check(SettingsTab::presets, QStringLiteral("settings-presets-unavailable"));
}

TEST_F(SettingsPictures, Replacements) {
  AppSettings(defaults).writeReplacementsJSON(
      {ReplacementEntry{QUuid::createUuid(), QStringLiteral("Greeting"),
                        QStringLiteral("Thank you as always for your support.\nThis is Ken from Northwind Trading.")},
       ReplacementEntry{QUuid::createUuid(), QStringLiteral("my address"),
                        QStringLiteral("1 Harbour Road\nPort Ellis\nNorthshire\nNS1 2AB")}},
      QString::fromLatin1(SettingsKey::replacementEntries));
  check(SettingsTab::replacements, QStringLiteral("settings-replacements"));
  // The sheet opens on a trigger of blanks only, which a test for emptiness without trimming would
  // take as filled in.
  ReplacementEditorSheet sheet(ReplacementEntry{QUuid::createUuid(), QStringLiteral("   "), QString()}, nullptr);
  sheet.show();
  test::nextTurn();
  EXPECT_EQ(test::checkScreenshot(sheet, QStringLiteral("settings-replacement-sheet")), "");
}

}  // namespace
}  // namespace sorvane
