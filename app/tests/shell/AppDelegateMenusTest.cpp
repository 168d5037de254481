// The tray menu, the microphone menu, the main menu bar, and what choosing a microphone or a change of the system
// default input does.
#include "ShellTestFixture.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/HistoryPanel.h"
#include "src/ui/panels/HistoryWindowController.h"

#include <chrono>
#include <functional>
#include <utility>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using Kind = AppState::Kind;

// One line per entry: "title|shortcut", "-" for a separator, "title>" for a submenu; disabled entries end in " (off)"
// and checked ones in " [x]".
QStringList describe(const QMenu* menu) {
  // The marks are added in a fixed order: submenu, shortcut, disabled, checked. A disabled entry
  // with a shortcut therefore reads "Hide Others|Ctrl+Alt+H (off)", and the expected lists below
  // depend on that order.
  QStringList lines;
  for (QAction* action : menu->actions()) {
    if (action->isSeparator()) {
      lines << QStringLiteral("-");
      continue;
    }
    QString line = action->text();
    if (action->menu()) line += QLatin1Char('>');
    // toString() gives the portable form by default, so the expected texts do not depend on the
    // language of the desktop.
    if (!action->shortcut().isEmpty()) line += QLatin1Char('|') + action->shortcut().toString();
    if (!action->isEnabled()) line += QStringLiteral(" (off)");
    if (action->isChecked()) line += QStringLiteral(" [x]");
    lines << line;
  }
  return lines;
}

// Compares the whole raw text, so an ampersand in a device name has to be written doubled. It does
// not look into submenus and returns null when nothing matches; the callers use the result
// directly.
QAction* find(const QMenu* menu, const QString& text) {
  for (QAction* action : menu->actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

class MenusTest : public ShellTest {
 protected:
  // The launch comes first and the devices arrive afterwards, as they would from a running sound
  // server. publish() is last, so the menus are rebuilt with both the list and the default's name
  // in place.
  void launchWithDevices() {
    launch();
    services.devices->devices = {{"alsa_input.usb", "USB Mic"}, {"alsa_input.pci", "Built-in & Line"}};
    services.devices->setDefault(QStringLiteral("alsa_input.usb"), QStringLiteral("USB Mic"));
    services.devices->publish();
  }
  // Looks the submenu up again at each call, so a test that has caused a rebuild reads the current
  // menu and not one it kept from before.
  QMenu* trayMicrophones() const { return find(delegate_->statusItem()->menu(), "Microphone")->menu(); }
  QMenu* barMicrophones() const {
    return find(delegate_->floatingWindow().contextMenu(), "Microphone")->menu();
  }
};

// Fixes the order, separators and shortcuts of the tray menu. The voice bar must have a menu of
// its own with equal content, so the two pointers differ while the descriptions match.
TEST_F(MenusTest, TrayMenuHasItsEntriesInOrder) {
  launch();
  const QMenu* menu = delegate().statusItem()->menu();
  ASSERT_NE(menu, nullptr);
  const QString about = QStringLiteral("About ") + AppSettings::productName();
  EXPECT_EQ(describe(menu), (QStringList{"Settings…|Ctrl+,", "-", "Microphone>", "-", "View History",
                                         "Paste Last Transcript", "-", "Show Tutorial", "Help>", about, "-",
                                         "Quit|Ctrl+Q"}));
  EXPECT_EQ(describe(find(menu, "Help")->menu()), (QStringList{"User Guide", "Export Logs…"}));
  // The voice bar's right-click menu is a second copy of the same menu.
  ASSERT_NE(delegate().floatingWindow().contextMenu(), nullptr);
  EXPECT_NE(delegate().floatingWindow().contextMenu(), menu);
  EXPECT_EQ(describe(delegate().floatingWindow().contextMenu()), describe(menu));
}

// The menu bar repeats several tray entries with other shortcuts: View History and Paste Last
// Transcript have one here and none in the tray menu.
TEST_F(MenusTest, MainMenuBarHasTheFiveMenusWithCtrlForCommand) {
  launch();
  const QMenuBar* bar = delegate().mainMenu();
  ASSERT_NE(bar, nullptr);
  const QString product = AppSettings::productName();
  QStringList titles;
  for (QAction* action : bar->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{product, "Edit", "View", "Window", "Help"}));
  const QList<QAction*> menus = bar->actions();
  EXPECT_EQ(describe(menus[0]->menu()),
            (QStringList{"About " + product, "-", "Settings…|Ctrl+,", "-", "Hide " + product + "|Ctrl+H",
                         "Hide Others|Ctrl+Alt+H (off)", "-", "Quit " + product + "|Ctrl+Q"}));
  EXPECT_EQ(describe(menus[1]->menu()),
            (QStringList{"Undo|Ctrl+Z", "Redo|Ctrl+Shift+Z", "-", "Cut|Ctrl+X", "Copy|Ctrl+C", "Paste|Ctrl+V", "-",
                         "Paste Last Transcript|Ctrl+Shift+V", "-", "Select All|Ctrl+A"}));
  EXPECT_EQ(describe(menus[2]->menu()), (QStringList{"View History|Ctrl+Y"}));
  EXPECT_EQ(describe(menus[3]->menu()), (QStringList{"Minimize|Ctrl+M", "Zoom", "-", "Bring All to Front"}));
  EXPECT_EQ(describe(menus[4]->menu()),
            (QStringList{"Show Tutorial", "-", "User Guide|Ctrl+?", "Export Logs…"}));
}

// The key press goes to the settings window, not to the menu bar, so the test shows that the
// shortcuts also reach the app's other windows.
TEST_F(MenusTest, MainMenuShortcutsWorkInOurWindows) {
  launch();
  delegate().openSettings();
  QWidget* settings = QApplication::activeWindow();
  ASSERT_NE(settings, nullptr);
  // With no history window before the key press, the one found afterwards can only have come from
  // the shortcut.
  ASSERT_EQ(delegate().historyWindow(), nullptr);
  QTest::keyClick(settings, Qt::Key_Y, Qt::ControlModifier);
  ASSERT_NE(delegate().historyWindow(), nullptr);
  EXPECT_TRUE(delegate().historyWindow()->state().isVisible());
}

// The Hide entry must clear the ordinary windows but leave the voice bar and the balloon that
// carries its notice, since these two have to stay visible over other programs.
TEST_F(MenusTest, HidingOurWindowsKeepsTheVoiceBarAndItsNotice) {
  launch();
  access().showNotice(QStringLiteral("A notice"));
  delegate().openSettings();
  settle();
  QWidget* bar = delegate().voiceBarWindow();
  QWidget* balloon = delegate().floatingWindow().balloonWindow()->panel();
  ASSERT_NE(balloon, nullptr);
  ASSERT_TRUE(balloon->isVisible());
  QList<QWidget*> others;
  // Collects the windows before the hide, because a visibility filter would no longer find them
  // afterwards. Menus are left out, as they are top-level widgets of their own.
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top != bar && top != balloon && !qobject_cast<QMenu*>(top)) others << top;
  ASSERT_FALSE(others.isEmpty()) << "the settings window";
  const QString product = AppSettings::productName();
  find(delegate().mainMenu()->actions()[0]->menu(), "Hide " + product)->trigger();
  for (QWidget* other : others) EXPECT_FALSE(other->isVisible()) << other->metaObject()->className();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(balloon->isVisible());
}

// However the history panel goes away (a close from outside, or Hide), the state, the bar's button and the stored
// visibility follow, and the next toggle shows it again.
TEST_F(MenusTest, AClosedOrHiddenHistoryPanelIsRecordedAndTheNextToggleShowsIt) {
  launch();
  const QString product = AppSettings::productName();
  const QString visibleKey = QStringLiteral("settings.isHistoryPanelVisible");
  // Each way gets the same panel and makes it go away by a different route; the checks in the loop
  // are shared, so both routes must leave the same state behind.
  const std::vector<std::pair<const char*, std::function<void(QWidget&)>>> ways = {
      {"close", [](QWidget& panel) { EXPECT_TRUE(panel.close()); }},
      {"Hide menu item",
       [this, &product](QWidget&) { find(delegate().mainMenu()->actions()[0]->menu(), "Hide " + product)->trigger(); }},
  };
  for (const auto& [name, goAway] : ways) {
    SCOPED_TRACE(name);
    delegate().openHistory();
    HistoryWindowController* history = delegate().historyWindow();
    ASSERT_NE(history, nullptr);
    // The panel outlives both the close and the hide. The same pointer is checked after each and
    // shown again by the toggle, so closing must not delete it.
    QWidget* panel = history->panel();
    ASSERT_TRUE(panel->isVisible());
    goAway(*panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(history->state().isVisible());
    EXPECT_FALSE(delegate().floatingWindow().barState().isHistoryPanelOpen());
    EXPECT_FALSE(defaults.boolValue(visibleKey));
    // If the close had not been recorded, this toggle would take the panel for visible and hide
    // it, and the user would have to press twice.
    access().toggleHistoryPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(history->state().isVisible());
    EXPECT_TRUE(delegate().floatingWindow().barState().isHistoryPanelOpen());
    EXPECT_TRUE(defaults.boolValue(visibleKey));
    // Leaves the panel hidden, so the next round begins with openHistory() really showing it.
    access().toggleHistoryPanel();
    EXPECT_FALSE(panel->isVisible());
  }
}

// Both microphone menus mirror one stored choice, whichever of them it was made in. No stored
// choice means automatic, and the automatic entry names the current default device.
TEST_F(MenusTest, MicrophoneMenusFollowTheDeviceListAndTheStoredChoice) {
  launchWithDevices();
  // The device is called "Built-in & Line", but Qt reads a single ampersand in a menu text as a
  // shortcut mark, so the entry carries two.
  const QStringList automatic{"Auto-detect (USB Mic) [x]", "-", "USB Mic", "Built-in && Line"};
  EXPECT_EQ(describe(trayMicrophones()), automatic);
  EXPECT_EQ(describe(barMicrophones()), automatic);

  find(trayMicrophones(), "Built-in && Line")->trigger();
  EXPECT_EQ(defaults.stringValue(QStringLiteral("settings.selectedMicrophoneUID")), "alsa_input.pci");
  const QStringList chosen{"Auto-detect (USB Mic)", "-", "USB Mic", "Built-in && Line [x]"};
  EXPECT_EQ(describe(trayMicrophones()), chosen);
  EXPECT_EQ(describe(barMicrophones()), chosen);
  EXPECT_TRUE(infos().contains("Microphone changed to: <private>"));

  find(barMicrophones(), "Auto-detect (USB Mic)")->trigger();
  // Going back to automatic removes the key instead of storing a special value, so a missing key
  // is the one sign of automatic choice.
  EXPECT_FALSE(defaults.contains(QStringLiteral("settings.selectedMicrophoneUID")));
  EXPECT_EQ(describe(trayMicrophones()), automatic);

  // A device leaving rebuilds both menus.
  services.devices->devices.removeFirst();
  services.devices->publish();
  EXPECT_EQ(describe(trayMicrophones()), (QStringList{"Auto-detect (USB Mic) [x]", "-", "Built-in && Line"}));
  EXPECT_EQ(describe(barMicrophones()), (QStringList{"Auto-detect (USB Mic) [x]", "-", "Built-in && Line"}));
}

// During push-to-talk a new choice affects only the idle capture. The current recording goes on
// undisturbed, without a cancel or a new start.
TEST_F(MenusTest, ChoosingAMicrophoneRestartsIdleCaptureButNotAPushToTalkRecording) {
  launchWithDevices();
  // Sets the state directly without starting a recording, and the calls made so far are then
  // cleared, so the list holds only what the choice causes.
  access().setState(AppState::of(Kind::recording));
  services.calls.clear();
  find(trayMicrophones(), "USB Mic")->trigger();
  settle();
  EXPECT_EQ(services.calls, (QStringList{"voice.restartIdleCapture"}));
  EXPECT_EQ(delegate().appState().kind, Kind::recording);
}

// A hands-free recording can last long, so it moves to the new microphone at once. The old stream
// is stopped and cancelled before the settings are applied, and the recording starts before its
// streaming does.
TEST_F(MenusTest, ChoosingAMicrophoneRestartsAHandsFreeStreamOnIt) {
  launchWithDevices();
  access().setState(AppState::of(Kind::handsFreeRecording));
  services.calls.clear();
  find(trayMicrophones(), "USB Mic")->trigger();
  settle();
  EXPECT_EQ(services.calls,
            (QStringList{"voice.restartIdleCapture", "voice.stopStreaming", "voice.cancelRecording",
                         "voice.applyEngineSettings", "voice.startRecording(live=0,edit=0)", "voice.startStreaming"}));
  EXPECT_TRUE(infos().contains("Hands-free recording restarted with new microphone"));
}

TEST_F(MenusTest, AFailedHandsFreeRestartLogsAndAborts) {
  launchWithDevices();
  access().setState(AppState::of(Kind::handsFreeRecording));
  // Streaming is the last step of the restart, so the failure strikes after the earlier steps have
  // gone through. The log again holds a placeholder instead of the error text.
  services.voice->startStreamingError = QStringLiteral("stream refused");
  find(trayMicrophones(), "USB Mic")->trigger();
  settle();
  EXPECT_TRUE(errors().contains("Failed to restart recording: <private>"));
}

// A change of the default during push-to-talk cancels the recording at once and starts it again
// 100 ms later. A repeated report of the same default must cause neither.
TEST_F(MenusTest, OnlyARealChangeOfTheDefaultSourceRestartsAPushToTalkRecording) {
  launchWithDevices();
  // Makes the USB microphone the known default before the recording begins, so the reports that
  // follow count as repeats and not as a first change.
  services.devices->publishDefault();
  settle();
  access().setState(AppState::of(Kind::recording));
  services.calls.clear();

  // The sound server republishes the same default on unrelated events: nothing happens.
  services.devices->publishDefault();
  services.devices->publishDefault();
  // One second is well past the 100 ms restart delay, so a restart that had been scheduled by
  // mistake would show up here.
  scheduler.advance(1s);
  EXPECT_TRUE(services.calls.isEmpty()) << services.calls.join(", ").toStdString();

  services.devices->setDefault(QStringLiteral("alsa_input.builtin"), QStringLiteral("Built-in & Line"));
  services.devices->publishDefault();
  EXPECT_EQ(services.calls, (QStringList{"voice.cancelRecording", "voice.restartIdleCapture"}));
  // 99 ms leaves just the two calls made at once, and one more millisecond reaches the 100 ms at
  // which the recording starts again.
  scheduler.advance(99ms);
  EXPECT_EQ(services.calls.size(), 2);
  scheduler.advance(1ms);
  EXPECT_EQ(services.calls.last(), "voice.startRecording(live=1,edit=0)");
  EXPECT_TRUE(infos().contains("PTT recording restarted with new default device"));
  EXPECT_EQ(describe(trayMicrophones()).first(), "Auto-detect (Built-in && Line) [x]");
}

// Two headsets of the same model share a name, so the comparison has to use the device's id. Here
// usb-1 gives way to usb-2 under the same label, and the recording must still restart.
TEST_F(MenusTest, AnAlikeHeadsetBecomingTheDefaultIsAChange) {
  launchWithDevices();
  services.devices->setDefault(QStringLiteral("alsa_input.usb-1"), QStringLiteral("USB Headset"));
  services.devices->publishDefault();
  settle();
  access().setState(AppState::of(Kind::recording));
  services.calls.clear();
  services.devices->setDefault(QStringLiteral("alsa_input.usb-2"), QStringLiteral("USB Headset"));
  services.devices->publishDefault();
  EXPECT_EQ(services.calls, (QStringList{"voice.cancelRecording", "voice.restartIdleCapture"}));
}

// With a microphone stored, the default does not decide what is recorded. The idle capture is
// restarted, but the recording is neither cancelled nor started again, even after the restart
// delay has passed.
TEST_F(MenusTest, DefaultSourceChangeLeavesAStoredMicrophoneAlone) {
  defaults.setString(QStringLiteral("settings.selectedMicrophoneUID"), QStringLiteral("alsa_input.usb"));
  launchWithDevices();
  access().setState(AppState::of(Kind::recording));
  services.calls.clear();
  services.devices->setDefault(QStringLiteral("alsa_input.builtin"), QStringLiteral("Built-in & Line"));
  services.devices->publishDefault();
  scheduler.advance(1s);
  EXPECT_EQ(services.calls, (QStringList{"voice.restartIdleCapture"}));
}

// The user may let go of the key within the 100 ms between the cancel and the new start. The
// delayed step has to look at the state again, or it would record with no dictation running.
TEST_F(MenusTest, PushToTalkRestartEndsQuietlyWhenTheDictationEndedMeanwhile) {
  launchWithDevices();
  access().setState(AppState::of(Kind::recording));
  services.devices->setDefault(QStringLiteral("alsa_input.other"), QStringLiteral("Other"));
  services.devices->publishDefault();
  access().setState(AppState::of(Kind::idle));
  scheduler.advance(100ms);
  // The calls were not cleared in this test, so this covers everything since the launch: no
  // recording was started at any point.
  EXPECT_FALSE(services.calls.filter("startRecording").size());
  EXPECT_TRUE(infos().contains("Session ended during device-change restart — not resuming"));
}

// The first toggle has no window yet and must create it, and the second hides it. The stored
// visibility follows each time, as the next launch uses it to decide whether to open the panel.
TEST_F(MenusTest, VoiceBarHistoryButtonToggles) {
  launch();
  access().toggleHistoryPanel();
  ASSERT_NE(delegate().historyWindow(), nullptr);
  EXPECT_TRUE(defaults.boolValue(QStringLiteral("settings.isHistoryPanelVisible")));
  access().toggleHistoryPanel();
  EXPECT_FALSE(delegate().floatingWindow().barState().isHistoryPanelOpen());
  EXPECT_FALSE(defaults.boolValue(QStringLiteral("settings.isHistoryPanelVisible")));
}

}  // namespace
}  // namespace sorvane
