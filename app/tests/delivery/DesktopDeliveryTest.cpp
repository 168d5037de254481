// Text delivery on a real X11 desktop: a private Xvfb with openbox, a session bus with the accessibility bus, the
// Qt target window in another process, xclip as another clipboard client and setxkbmap for the layout.

#include "src/delivery/ClipboardService.h"
#include "src/delivery/PermissionService.h"

#include "DeliveryTestSupport.h"
#include "QtPrinters.h"
#include "TargetWindowClient.h"
#include "X11State.h"
#include "XSession.h"
#include "platform/QtScheduler.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/XTestKeySender.h"

#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTimer>

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include "PhysicalKeyboard.h"  // last: Xlib's macros would break the headers above

namespace sorvane::delivery {
namespace {

using namespace std::chrono_literals;
using testkit::TargetWindowClient;
using testkit::XSession;

XSession* session = nullptr;  // one desktop for the whole program, made in main()

void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

QString area(const QJsonObject& state) { return state.value("area").toString(); }

// The clipboard as another client (xclip) reads it. This process owns the clipboard and answers from its event
// loop, so the loop runs while xclip waits.
std::string xclipReads() {
  QProcess xclip;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), QString::fromStdString(session->display()));
  xclip.setProcessEnvironment(env);
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  if (!test::spinUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10s)) {
    xclip.kill();
    xclip.waitForFinished();
    return "<xclip timed out>";
  }
  return xclip.readAllStandardOutput().toStdString();
}

std::vector<int> keysDown() { return test::keysDown(session->display()); }

TargetWindowClient::Options window(std::string focus, std::string wmClass = {}, bool terminal = false) {
  TargetWindowClient::Options o;
  o.focus = std::move(focus);
  o.wmClass = std::move(wmClass);
  o.terminal = terminal;
  return o;
}

class DesktopDeliveryTest : public ::testing::Test {
 protected:
  DesktopDeliveryTest()
      : sender(guard),
        service(ClipboardService::Platform{clipboard, sender, probe, alerts, panels, scheduler},
                platform::Logger(QStringLiteral("ClipboardService"), log)) {}
  ~DesktopDeliveryTest() override { session->run("setxkbmap us"); }

  bool deliver(const QString& text, bool paste) {
    if (paste) service.copyAndPaste(text);
    else service.typeText(text);
    return test::spinUntil([&] { return service.isIdle(); }, 10s);
  }
  std::string xclip() const { return xclipReads(); }

  platform::SyntheticInputGuard guard;
  platform::XTestKeySender sender;
  platform::QtClipboard clipboard;
  platform::LinuxPermissionProbe probe;
  platform::FakeAlerts alerts;
  platform::FakeSettingsPanelOpener panels;
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  ClipboardService service;
};

TEST_F(DesktopDeliveryTest, TextArrivesExactlyWhenPastedOrTypedUnderUsAndDvorak) {
  const QString text = QStringLiteral("naïve かな 漢字 🎉 ok\nWorld, 42!");
  for (const char* layout : {"us", "dvorak"}) {
    for (const bool paste : {true, false}) {
      SCOPED_TRACE(std::string(layout) + (paste ? " paste" : " type"));
      session->run(std::string("setxkbmap ") + layout);
      TargetWindowClient target(*session, window("area"), pump);
      ASSERT_TRUE(deliver(text, paste));
      EXPECT_TRUE(target.waitFor([&](const QJsonObject& s) { return area(s) == text; }, pump))
          << target.stateText();
      if (paste) {
        EXPECT_EQ(xclip(), text.toStdString());
      }
      EXPECT_TRUE(log.messages(platform::LogLevel::Error).isEmpty());
      EXPECT_EQ(keysDown(), std::vector<int>{});
    }
  }
}

TEST_F(DesktopDeliveryTest, TwoDeliveriesTenMillisecondsApartBothArriveInOrder) {
  TargetWindowClient target(*session, window("area"), pump);
  service.copyAndPaste(QStringLiteral("first "));
  QTimer::singleShot(10, [&] { service.copyAndPaste(QStringLiteral("second")); });
  QTimer::singleShot(20, [&] { service.typeText(QStringLiteral(" third")); });
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("first second third"); },
                             pump))
      << target.stateText();
  EXPECT_TRUE(test::spinUntil([&] { return service.isIdle(); }));
  EXPECT_EQ(xclip(), "second");  // the last pasted text stays on the clipboard
}

TEST_F(DesktopDeliveryTest, TerminalWindowGetsCtrlShiftV) {
  TargetWindowClient target(*session, window("line", "gnome-terminal-server,Gnome-terminal", true),
                            pump);
  service.copyAndPaste(QStringLiteral("echo hi"));
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("line").toString() == QStringLiteral("echo hi"); },
                             pump))
      << target.stateText();
  EXPECT_EQ(target.state().value("chords").toArray().toVariantList(), QVariantList{QStringLiteral("Ctrl+Shift+V")});
  ASSERT_TRUE(test::spinUntil([&] { return service.isIdle(); }));
  EXPECT_TRUE(log.messages(platform::LogLevel::Info).contains(QStringLiteral("Ctrl+Shift+V simulated")));
}

// Real terminals from Debian: xterm (no Ctrl+Shift+V: Shift+Insert pastes PRIMARY) and lxterminal (VTE). Each
// runs a reader that writes what it gets to a file, so that what the terminal pasted is what the file holds.
struct RealTerminal {
  const char* name;
  std::vector<std::string> argv;  // the reader command is appended as one argument
  const char* chordLog;
};

class RealTerminalTest : public DesktopDeliveryTest, public ::testing::WithParamInterface<RealTerminal> {};

TEST_P(RealTerminalTest, PastesTheTextWithAChordItHonours) {
  const std::string out = session->dir() + "/" + GetParam().name + ".out";
  std::vector<std::string> argv = GetParam().argv;
  argv.push_back("stty -icanon -echo; exec cat > " + out);
  const pid_t pid = session->spawn(argv, {}, GetParam().name);
  // The terminal is up and in front once its reader has made the file.
  ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(QString::fromStdString(out)); }, 20s)) << GetParam().name;
  const std::string activate = "timeout 5 sh -c 'xdotool windowactivate $(xdotool search --onlyvisible --pid " +
                               std::to_string(pid) + " | tail -n1)'";
  ASSERT_TRUE(test::spinUntil([&] {
    session->run(activate);
    return session->run("timeout 5 xdotool getactivewindow getwindowpid") == std::to_string(pid) + "\n";
  }, 10s)) << GetParam().name << " never came to the front";
  service.copyAndPaste(QStringLiteral("echo dictated"));
  const auto fileText = [&] {
    QFile file(QString::fromStdString(out));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  };
  EXPECT_TRUE(test::spinUntil([&] { return fileText().contains(QStringLiteral("echo dictated")); }, 10s))
      << GetParam().name << " holds \"" << fileText().toStdString() << "\"";
  ASSERT_TRUE(test::spinUntil([&] { return service.isIdle(); }));
  EXPECT_TRUE(log.messages(platform::LogLevel::Info).contains(QString::fromLatin1(GetParam().chordLog)))
      << log.messages(platform::LogLevel::Info).join(QLatin1Char('|')).toStdString() << " / "
      << log.messages(platform::LogLevel::Error).join(QLatin1Char('|')).toStdString();
  EXPECT_FALSE(log.messages(platform::LogLevel::Error).contains(QStringLiteral("Paste not confirmed in the terminal — typing instead")))
      << "the terminal read the text it pasted";
  EXPECT_EQ(fileText(), QStringLiteral("echo dictated")) << "no ^V or other stray input";
  session->stop(pid);
}

INSTANTIATE_TEST_SUITE_P(
    Debian, RealTerminalTest,
    ::testing::Values(RealTerminal{"xterm", {"xterm", "-e", "sh", "-c"}, "Shift+Insert simulated"},
                      RealTerminal{"lxterminal", {"lxterminal", "--no-remote", "-e", "sh", "-c"},
                                   "Ctrl+Shift+V simulated"}),
    [](const ::testing::TestParamInfo<RealTerminal>& info) { return std::string(info.param.name); });

TEST_F(DesktopDeliveryTest, OrdinaryWindowGetsCtrlV) {
  TargetWindowClient target(*session, window("line"), pump);
  ASSERT_TRUE(deliver(QStringLiteral("plain"), true));
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("line").toString() == QStringLiteral("plain"); },
                             pump));
  EXPECT_EQ(target.state().value("chords").toArray().toVariantList(), QVariantList{QStringLiteral("Ctrl+V")});
}

TEST_F(DesktopDeliveryTest, HeldCtrlDoesNotTurnTypedLettersIntoShortcutsAndStaysHeld) {
  TargetWindowClient target(*session, window("area"), pump);
  const std::vector<int> before = keysDown();
  session->run("xdotool keydown ctrl");
  const std::vector<int> held = keysDown();
  ASSERT_EQ(held.size(), before.size() + 1);
  ASSERT_TRUE(deliver(QStringLiteral("abc"), false));
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("abc"); }, pump))
      << target.stateText();
  EXPECT_EQ(target.state().value("chords").toArray().size(), 0);
  // The user still holds Ctrl: lifted for our keys only, it is down again, and their next Ctrl+C is a copy.
  EXPECT_EQ(keysDown(), held);
  session->run("xdotool keyup ctrl");
  EXPECT_EQ(keysDown(), before);
}

// The user's own keyboard holds Ctrl through a typed delivery and lets go afterwards: the next paste is still Ctrl+V
// (the Ctrl we pressed again for the user must not stay down on our side and swallow the paste's own Ctrl).
TEST_F(DesktopDeliveryTest, CtrlHeldOnTheKeyboardThroughTypingLeavesTheNextPasteIntact) {
  TargetWindowClient target(*session, window("area"), pump);
  testkit::PhysicalKeyboard user(session->display());
  ASSERT_TRUE(user.ok());
  const std::vector<int> before = keysDown();
  user.press(XK_Control_L);
  ASSERT_TRUE(deliver(QStringLiteral("abc"), false));
  EXPECT_TRUE(user.isDown(XK_Control_L));
  user.release(XK_Control_L);
  EXPECT_EQ(keysDown(), before);
  ASSERT_TRUE(deliver(QStringLiteral("def"), true));
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("abcdef"); }, pump))
      << target.stateText();
  EXPECT_EQ(target.state().value("chords").toArray().toVariantList(), QVariantList{QStringLiteral("Ctrl+V")});
  EXPECT_EQ(keysDown(), before);
}

// The window the delivery was meant for loses the focus before the next chunk: nothing reaches the new one.
TEST_F(DesktopDeliveryTest, SendsStopWhenTheTargetLosesTheFocus) {
  auto first = std::make_unique<TargetWindowClient>(*session, window("area"), pump);
  sender.beginDelivery();
  ASSERT_TRUE(sender.typeChunk(QStringLiteral("one")));
  EXPECT_TRUE(first->waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("one"); }, pump));
  first.reset();  // closed: the focus goes elsewhere
  TargetWindowClient second(*session, window("area"), pump);
  auto typed = sender.typeChunk(QStringLiteral("two"));
  ASSERT_FALSE(typed);
  EXPECT_TRUE(typed.error().targetChanged) << typed.error().message.toStdString();
  auto pasted = sender.sendPaste();
  ASSERT_FALSE(pasted);
  EXPECT_TRUE(pasted.error().targetChanged);
  // A delivery begun now is meant for the second window.
  sender.beginDelivery();
  ASSERT_TRUE(sender.typeChunk(QStringLiteral("three")));
  EXPECT_TRUE(second.waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("three"); }, pump))
      << second.stateText();
}

TEST_F(DesktopDeliveryTest, SpareKeysAreUnboundByRestore) {
  auto unbound = [] { return test::unboundKeycodeCount(session->display()); };
  const std::size_t before = unbound();
  TargetWindowClient target(*session, window("area"), pump);
  ASSERT_TRUE(sender.typeChunk(QStringLiteral("漢字かな")));
  EXPECT_EQ(unbound(), before - 4);
  ASSERT_TRUE(sender.typeChunk(QStringLiteral("かな")));  // bound already: no new keys
  EXPECT_EQ(unbound(), before - 4);
  EXPECT_TRUE(target.waitFor([](const QJsonObject& s) { return area(s) == QStringLiteral("漢字かなかな"); }, pump))
      << target.stateText();
  sender.restoreKeymap();
  EXPECT_EQ(unbound(), before);
}

TEST_F(DesktopDeliveryTest, MoreDistinctMissingCharactersThanSpareKeysStillArrive) {
  // More distinct characters than the server has keycodes without symbols: bindings are reused in turn.
  QString text;
  for (char32_t c = U'ぁ'; text.size() < 60; ++c) text += QString::fromUcs4(&c, 1);
  TargetWindowClient target(*session, window("area"), pump);
  ASSERT_TRUE(deliver(text, false));
  EXPECT_TRUE(target.waitFor([&](const QJsonObject& s) { return area(s) == text; }, pump)) << target.stateText();
  EXPECT_TRUE(log.messages(platform::LogLevel::Error).isEmpty());
}

TEST(DesktopPermissionTest, AccessibilityPollFiresOnTheFirstTickAfterIsEnabledTurnsOn) {
  platform::LinuxPermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  PermissionService service({probe, panels, loginItems, scheduler}, platform::Logger(QStringLiteral("PermissionService"), log));
  session->run("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
               "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled variant:boolean:false");
  ASSERT_TRUE(probe.canSendKeys());
  ASSERT_FALSE(probe.canReadOtherApplications());
  int calls = 0;
  service.startAccessibilityPolling([&] { ++calls; });
  scheduler.advance(1500ms);
  EXPECT_EQ(calls, 0);
  service.openAccessibilitySettings();  // switches accessibility on, as assistive tools do
  EXPECT_EQ(calls, 0);
  scheduler.advance(500ms);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(panels.opened, std::vector<platform::SettingsPanel>{platform::SettingsPanel::accessibility});
}

TEST(DesktopPermissionTest, ServerWithoutXTestTakesTheCopyOnlyPath) {
  std::string noXTestDisplay;
  std::unique_ptr<XSession> bare;
  {
    // The second server must not replace this program's DISPLAY for good: the session restores it when it ends,
    // and the probe below names its display itself.
    XSession::Options options;
    options.windowManager = false;
    options.xvfbArgs = {"-extension", "XTEST"};
    bare = std::make_unique<XSession>(options);
    noXTestDisplay = bare->display();
    ::setenv("DISPLAY", session->display().c_str(), 1);
  }
  platform::LinuxPermissionProbe probe(QByteArray::fromStdString(noXTestDisplay));
  EXPECT_FALSE(probe.canSendKeys());
  platform::SyntheticInputGuard guard;
  platform::XTestKeySender::Options senderOptions;
  senderOptions.displayName = QByteArray::fromStdString(noXTestDisplay);
  platform::XTestKeySender sender(guard, senderOptions);
  EXPECT_FALSE(sender.sendPaste());
  platform::QtClipboard clipboard;
  platform::FakeAlerts alerts;
  platform::FakeSettingsPanelOpener panels;
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  ClipboardService service({clipboard, sender, probe, alerts, panels, scheduler},
                           platform::Logger(QStringLiteral("ClipboardService"), log));
  service.copyAndPaste(QStringLiteral("kept"));
  ASSERT_TRUE(test::spinUntil([&] { return service.isIdle(); }));
  EXPECT_EQ(alerts.shown.size(), 1u);
  EXPECT_EQ(xclipReads(), "kept");
  EXPECT_EQ(log.messages(platform::LogLevel::Error),
            QStringList{QStringLiteral("Accessibility not granted — clipboard copy only, paste skipped")});
}

}  // namespace
}  // namespace sorvane::delivery

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  sorvane::testkit::XSession::Options options;
  options.accessibility = true;
  sorvane::testkit::XSession desktop(options);
  sorvane::delivery::session = &desktop;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
