// The X11 monitor under a private X server (Xvfb and openbox): keys sent with xdotool to another application's
// focused window, to a window of ours, keys we send ourselves under the "sending" guard, and keys and buttons of
// the server's own keyboard and mouse (a physical user's) while we send, all the way through the key handler. The handler's timers run on the manual clock, so the times are exact; the tests wait for the
// X server, never for the clock.

#include "src/shell/ClickMonitor.h"
#include "src/shell/KeyEventHandler.h"

#include "platform/SyntheticInputGuard.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/X11InputMonitor.h"
#include "platform/linux/X11KeyMap.h"
#include "platform/linux/XTestKeySender.h"

#include "XSession.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QRasterWindow>
#include <QShortcut>
#include <QStringList>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "PhysicalKeyboard.h"  // with the X11 headers: their macros would break the others

namespace sorvane {
namespace {

using namespace std::chrono_literals;
namespace KeyCode = platform::KeyCode;

// --- keysym table ------------------------------------------------------------------------------------------------

struct KeysymRow {
  unsigned long keysym;
  std::uint16_t keyCode;
};

class X11KeyMapTest : public testing::TestWithParam<KeysymRow> {};

TEST_P(X11KeyMapTest, MapsToTheMacKeyCode) {
  EXPECT_EQ(platform::macKeyCodeForKeysym(GetParam().keysym), GetParam().keyCode);
}

INSTANTIATE_TEST_SUITE_P(Table, X11KeyMapTest,
                         testing::Values(KeysymRow{XK_a, 0}, KeysymRow{XK_A, 0}, KeysymRow{XK_v, 9},
                                         KeysymRow{XK_V, 9}, KeysymRow{XK_c, 8}, KeysymRow{XK_z, 6},
                                         KeysymRow{XK_1, 18}, KeysymRow{XK_5, 23}, KeysymRow{XK_0, 29},
                                         KeysymRow{XK_F1, 122}, KeysymRow{XK_F5, 96}, KeysymRow{XK_F12, 111},
                                         KeysymRow{XK_Escape, 53}, KeysymRow{XK_space, 49},
                                         KeysymRow{XK_Control_L, 59}, KeysymRow{XK_Control_R, 62},
                                         KeysymRow{XK_Shift_L, 56}, KeysymRow{XK_Shift_R, 60},
                                         KeysymRow{XK_Alt_L, 58}, KeysymRow{XK_Alt_R, 61},
                                         KeysymRow{XK_Super_L, 55}, KeysymRow{XK_Super_R, 54},
                                         KeysymRow{XK_Cyrillic_em, KeyCode::unknown},
                                         KeysymRow{XK_Print, KeyCode::unknown}));

// --- the monitor on a private desktop ----------------------------------------------------------------------------

class X11KeysTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    session = new testkit::XSession();
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    static int argc = 1;
    static char name[] = "app_x11_keys_test";
    static char* argv[] = {name, nullptr};
    app = new QGuiApplication(argc, argv);
    // Another application with a focused window to type into.
    session->spawn({"xmessage", "-geometry", "+600+400", "keys go here"});
    // Polled with short, bounded searches: a long "search --sync" was seen to hang past its window's arrival.
    for (int i = 0; i < 200 && otherWindow.empty(); ++i) {
      otherWindow = session->run("timeout 5 xdotool search --class xmessage 2>/dev/null | head -n1");
      otherWindow.erase(otherWindow.find_last_not_of("\n") + 1);
      if (otherWindow.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  static void TearDownTestSuite() {
    delete app;  // before the server goes
    app = nullptr;
    delete session;
    session = nullptr;
  }

  void SetUp() override {
    ASSERT_FALSE(otherWindow.empty()) << "xmessage did not show; its log is in " << session->dir();
    xdotool("windowactivate " + otherWindow);
    waitFor([] { return QGuiApplication::focusWindow() == nullptr; });
    // The window manager activates on its own time: on a loaded machine the window in front could still change
    // after a delivery had taken its target, and the delivery would then rightly stop.
    for (int i = 0; i < 100; ++i) {
      std::string active = session->run("timeout 5 xdotool getactivewindow 2>/dev/null");
      active.erase(active.find_last_not_of("\n") + 1);
      if (active == otherWindow) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    auto created = platform::X11InputMonitor::create(guard);
    ASSERT_TRUE(created) << created.error().toStdString();
    monitor = std::move(*created);
    // The test's own view of both paths: every event each one delivers.
    globalSeen = monitor->addGlobalMonitor(
        platform::InputMonitor::flagsChanged | platform::InputMonitor::keyDown | platform::InputMonitor::keyUp |
            platform::InputMonitor::mouseDown,
        [this](const platform::InputEvent& e) { global.push_back(e); });
    localSeen = monitor->addLocalMonitor(
        platform::InputMonitor::flagsChanged | platform::InputMonitor::keyDown | platform::InputMonitor::keyUp |
            platform::InputMonitor::mouseDown,
        [this](const platform::InputEvent& e) {
          local.push_back(e);
          return platform::InputMonitor::Disposition::passOn;
        });
    handler = std::make_unique<KeyEventHandler>(settings, *monitor, scheduler, log);
    handler->onAction = [this](KeyAction a) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(scheduler.now() - start).count();
      actions << QStringLiteral("%1:%2").arg(ms).arg(static_cast<int>(a));
      if (a == KeyAction::startRecording) handler->setCurrentAppState(AppState::of(AppState::Kind::recording));
    };
    handler->setCurrentAppState(AppState::of(AppState::Kind::idle));
    handler->start();
  }

  void TearDown() override {
    handler.reset();
    globalSeen.reset();
    localSeen.reset();
    monitor.reset();
  }

  static void xdotool(const std::string& args) {
    int status = 0;
    session->run("timeout 10 xdotool " + args, &status);
    ASSERT_EQ(status, 0) << "xdotool " << args;
  }

  // Runs the event loops until `done` holds; fails after five seconds.
  template <class Done>
  void waitFor(Done done) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
      if (monitor) monitor->processPendingEvents();
      if (done()) return;
      ASSERT_LT(timer.elapsed(), 5000) << "timed out";
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
  }

  // xdotool types F12 (bound to nothing) after the keys under test: once it arrives, all before it was handled.
  void sendMarkerAndWait(std::vector<platform::InputEvent>& path) {
    const auto seen = markers(path);
    xdotool("key F12");
    waitFor([&] { return markers(path) > seen; });
  }
  // Events about one key (xdotool presses Left Control before a Right Control of its own accord).
  static int count(const std::vector<platform::InputEvent>& events, std::uint16_t keyCode) {
    int n = 0;
    for (const auto& e : events) n += e.keyCode == keyCode;
    return n;
  }
  static int markers(const std::vector<platform::InputEvent>& events) {
    int n = 0;
    for (const auto& e : events) n += e.type == platform::InputEvent::Type::keyUp && e.keyCode == 111;
    return n;
  }

  void advance(platform::Scheduler::Duration d) { scheduler.advance(d); }

  static inline testkit::XSession* session = nullptr;
  static inline QGuiApplication* app = nullptr;
  static inline std::string otherWindow;

  platform::SyntheticInputGuard guard;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  platform::ManualScheduler scheduler;
  const platform::Scheduler::TimePoint start = scheduler.now();
  platform::FakeSystemLog log;
  std::unique_ptr<platform::X11InputMonitor> monitor;
  std::unique_ptr<platform::MonitorToken> globalSeen;
  std::unique_ptr<platform::MonitorToken> localSeen;
  std::unique_ptr<KeyEventHandler> handler;
  std::vector<platform::InputEvent> global;
  std::vector<platform::InputEvent> local;
  QStringList actions;  // "ms:action number"
};

QString at(int ms, KeyAction a) { return QStringLiteral("%1:%2").arg(ms).arg(static_cast<int>(a)); }

// The release delay counts from the key's release itself (the X event's time, on the real clock), so on the test's
// clock the stop comes up to the event's real way to us earlier than 150 ms after the release was seen: `actions`
// is `before` then a stop at most 150 and at least 150 - 100 ms after `releaseSeenMs`.
void expectStopAfterRelease(const QStringList& actions, const QStringList& before, int releaseSeenMs) {
  ASSERT_EQ(actions.size(), before.size() + 1) << actions.join(' ').toStdString();
  EXPECT_EQ(actions.mid(0, before.size()), before);
  const QStringList stop = actions.back().split(QLatin1Char(':'));
  ASSERT_EQ(stop.size(), 2);
  EXPECT_EQ(stop[1].toInt(), static_cast<int>(KeyAction::stopAndRecognize));
  EXPECT_LE(stop[0].toInt(), releaseSeenMs + 150);
  EXPECT_GE(stop[0].toInt(), releaseSeenMs + 50) << "the delay after a release is kept, not skipped";
}

TEST_F(X11KeysTest, RightControlHeldStartsAndItsReleaseStops) {
  xdotool("keydown Control_R");
  waitFor([&] { return count(global, KeyCode::rightControl) == 1; });
  const auto& down = global.back();
  EXPECT_EQ(down.type, platform::InputEvent::Type::flagsChanged);
  EXPECT_EQ(down.keyCode, KeyCode::rightControl);
  EXPECT_EQ(down.modifierFlags, platform::ModifierFlag::control);
  EXPECT_TRUE(down.modifierKeys.contains(KeyCode::rightControl));
  advance(199ms);
  EXPECT_TRUE(actions.isEmpty());
  advance(1ms);
  EXPECT_EQ(actions, QStringList{at(200, KeyAction::startRecording)});
  advance(100ms);
  xdotool("keyup Control_R");
  waitFor([&] { return count(global, KeyCode::rightControl) == 2; });
  advance(49ms);
  EXPECT_EQ(actions.size(), 1);
  advance(101ms);
  expectStopAfterRelease(actions, {at(200, KeyAction::startRecording)}, 300);
  EXPECT_TRUE(local.empty());
}

TEST_F(X11KeysTest, LeftControlAndRightControlWithCGiveNothing) {
  xdotool("keydown Control_L");
  sendMarkerAndWait(global);
  advance(1s);
  xdotool("keyup Control_L");

  xdotool("keydown Control_R");
  sendMarkerAndWait(global);
  advance(100ms);
  xdotool("key c");
  sendMarkerAndWait(global);
  advance(1s);
  xdotool("keyup Control_R");
  sendMarkerAndWait(global);
  advance(1s);
  EXPECT_TRUE(actions.isEmpty()) << actions.join(' ').toStdString();
  // The monitor did see them all: the handler chose to do nothing.
  EXPECT_GE(global.size(), 8u);
}

TEST_F(X11KeysTest, SuperShiftVPastesTheLastTranscriptAtOnce) {
  xdotool("key super+shift+v");
  waitFor([&] { return !actions.isEmpty(); });
  EXPECT_EQ(actions, QStringList{at(0, KeyAction::pasteLastTranscript)});
}

TEST_F(X11KeysTest, KeysIntoOurOwnFocusedWindowReachOnlyTheLocalPath) {
  QRasterWindow window;
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  waitFor([&] { return QGuiApplication::focusWindow() == &window; });
  handler->setLocalMonitorsEnabled(true);

  // One tap of Right Control: seen twice it would read as a double tap into hands-free dictation.
  xdotool("key Control_R");
  waitFor([&] { return count(local, KeyCode::rightControl) == 2; });
  monitor->processPendingEvents();
  advance(1s);
  EXPECT_TRUE(actions.isEmpty()) << actions.join(' ').toStdString();

  xdotool("keydown Control_R");
  waitFor([&] { return count(local, KeyCode::rightControl) == 3; });
  EXPECT_EQ(local.back().modifierFlags, platform::ModifierFlag::control);
  advance(200ms);
  xdotool("keyup Control_R");
  waitFor([&] { return count(local, KeyCode::rightControl) == 4; });
  advance(150ms);
  expectStopAfterRelease(actions, {at(1200, KeyAction::startRecording)}, 1200);

  // The global path brought the releases only (the handler's local monitors leave releases to it).
  monitor->processPendingEvents();
  EXPECT_EQ(count(global, KeyCode::rightControl), 2);
  for (const auto& e : global) EXPECT_FALSE(e.modifierKeys.contains(e.keyCode)) << "a press came through";
  handler->setLocalMonitorsEnabled(false);
  window.close();
}

// Keys sent through XTest on a connection of our own, as the text delivery does it: hold the guard, send, sync,
// let go.
class OwnKeySender {
 public:
  OwnKeySender() : display_(XOpenDisplay(nullptr)) {}
  ~OwnKeySender() {
    if (display_) XCloseDisplay(display_);
  }
  void tap(const std::vector<KeySym>& chord) {
    for (KeySym s : chord) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, s), True, CurrentTime);
    for (auto it = chord.rbegin(); it != chord.rend(); ++it)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *it), False, CurrentTime);
    XSync(display_, False);
  }
  bool ok() const { return display_ != nullptr; }

 private:
  Display* display_;
};

TEST_F(X11KeysTest, GuardedOwnKeysGiveNothing) {
  OwnKeySender sender;
  ASSERT_TRUE(sender.ok());
  {
    // Let go before the monitor reads anything: the echoes are recognised after the fact.
    auto hold = guard.hold();
    sender.tap({XK_Super_L, XK_Shift_L, XK_v});
    sender.tap({XK_Control_R});
  }
  QCoreApplication::processEvents();  // the event loop's next turn
  sendMarkerAndWait(global);
  {
    // Read while the guard is held.
    auto hold = guard.hold();
    sender.tap({XK_Super_L, XK_Shift_L, XK_v});
    monitor->processPendingEvents();
  }
  // Nothing is left to read: only the guard's word tells the monitor that the send is over, so that the marker
  // made after it is not taken for an echo.
  QCoreApplication::processEvents();
  sendMarkerAndWait(global);
  advance(1s);
  EXPECT_TRUE(actions.isEmpty()) << actions.join(' ').toStdString();
  EXPECT_EQ(global.size(), 4u);  // the two markers' press and release

  // The same keys unguarded count again, with the held-key state intact.
  sender.tap({XK_Super_L, XK_Shift_L, XK_v});
  waitFor([&] { return !actions.isEmpty(); });
  EXPECT_EQ(actions, QStringList{at(1000, KeyAction::pasteLastTranscript)});
  sender.tap({XK_Control_R});
  waitFor([&] { return count(global, KeyCode::rightControl) == 2; });
  EXPECT_EQ(global.back().modifierFlags, 0u);
}

int clicks(const std::vector<platform::InputEvent>& events, int button) {
  int n = 0;
  for (const auto& e : events) n += e.type == platform::InputEvent::Type::mouseDown && e.button == button;
  return n;
}

TEST_F(X11KeysTest, ControlWithTheWheelOrAClickStartsNothing) {
  for (const int button : {4, 5, 1}) {
    SCOPED_TRACE(button);
    const int seen = count(global, KeyCode::rightControl);
    xdotool("keydown Control_R");
    waitFor([&] { return count(global, KeyCode::rightControl) == seen + 1; });
    advance(100ms);
    xdotool("click " + std::to_string(button));
    waitFor([&] { return clicks(global, button) == 1; });
    advance(1s);
    xdotool("keyup Control_R");
    waitFor([&] { return count(global, KeyCode::rightControl) == seen + 2; });
    advance(1s);
    EXPECT_TRUE(actions.isEmpty()) << actions.join(' ').toStdString();
  }
}

// A local monitor that swallows key presses (as the shortcut recorder does) also keeps the application's shortcuts
// from taking them: Ctrl+Q reaches it once, with Control held, and the shortcut does not fire; without it, it does.
TEST_F(X11KeysTest, ASwallowedPressBeatsTheApplicationsShortcuts) {
  QRasterWindow window;
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  waitFor([&] { return QGuiApplication::focusWindow() == &window; });
  int fired = 0;
  QShortcut quit(QKeySequence(QStringLiteral("Ctrl+Q")), &window);
  QObject::connect(&quit, &QShortcut::activated, [&] { ++fired; });
  constexpr std::uint16_t kQ = 12;
  int swallowed = 0;
  auto recorder = monitor->addLocalMonitor(platform::InputMonitor::keyDown, [&](const platform::InputEvent& e) {
    if (e.keyCode == kQ && e.modifierFlags == platform::ModifierFlag::control) ++swallowed;
    return platform::InputMonitor::Disposition::swallow;
  });

  xdotool("key ctrl+q");
  sendMarkerAndWait(local);
  EXPECT_EQ(swallowed, 1);
  EXPECT_EQ(count(local, kQ), 2) << "one press, one release";
  EXPECT_EQ(fired, 0);

  recorder.reset();
  xdotool("key ctrl+q");
  waitFor([&] { return fired == 1; });
  sendMarkerAndWait(local);
  EXPECT_EQ(swallowed, 1);
  EXPECT_EQ(count(local, kQ), 4) << "the press is seen before the shortcut takes it, and the release";
  window.close();
}

TEST_F(X11KeysTest, AClickOnOurWindowReachesTheLocalMonitorsOnce) {
  // A window that never takes the focus, as the voice bar: its clicks are ours, the global path leaves them.
  QRasterWindow window;
  window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
  window.setGeometry(100, 100, 200, 100);
  window.show();
  waitFor([&] { return window.isExposed(); });
  xdotool("mousemove 150 150");
  for (const int button : {1, 3}) {
    SCOPED_TRACE(button);
    xdotool("click " + std::to_string(button));
    waitFor([&] { return clicks(local, button) >= 1; });
    monitor->processPendingEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(clicks(local, button), 1) << "once, at the window";
    EXPECT_EQ(clicks(global, button), 0);
  }
  xdotool("mousemove 700 700");
  window.close();
}

TEST_F(X11KeysTest, AClickIsOursOnlyWhereOurWindowIsOnTop) {
  // One of our windows lies under the other application's window: a click there is that application's.
  QRasterWindow window;
  window.resize(400, 300);
  window.show();
  waitFor([&] { return window.isExposed(); });
  const QRect ours = window.geometry();
  xdotool("windowmove " + otherWindow + " " + std::to_string(ours.x() + 40) + " " + std::to_string(ours.y() + 40));
  xdotool("windowactivate --sync " + otherWindow);
  xdotool("mousemove --window " + otherWindow + " 10 10 click 1");
  ASSERT_TRUE(ours.contains(QCursor::pos())) << "the click is over our window";
  waitFor([&] { return clicks(global, 1) == 1; });

  // Where ours is on top, the click is left to the local monitors.
  window.raise();
  window.requestActivate();
  waitFor([&] { return QGuiApplication::focusWindow() == &window; });
  xdotool("mousemove --window " + std::to_string(window.winId()) + " 350 250 click 1");
  sendMarkerAndWait(global);
  EXPECT_EQ(clicks(global, 1), 1);
  window.close();
}

TEST_F(X11KeysTest, TheClickMonitorSeesClicksOnOursAndOnOtherWindowsButNotTheWheel) {
  int seen = 0;
  ClickMonitor watch(*monitor, [&] { ++seen; });
  QRasterWindow window;
  window.setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus);
  window.setGeometry(100, 100, 200, 100);
  window.show();
  waitFor([&] { return window.isExposed(); });

  xdotool("mousemove 150 150 click 1");  // on ours: the local monitor
  waitFor([&] { return seen == 1; });
  xdotool("mousemove 1430 10 click 3");  // elsewhere: whichever window is there, it counts
  waitFor([&] {
    monitor->processPendingEvents();
    return seen == 2;
  });
  const int leftClicksSeen = clicks(global, 1) + clicks(local, 1);
  xdotool("click 4 click 1");  // the wheel, then a click after it: once the click is in, so is the wheel
  waitFor([&] {
    monitor->processPendingEvents();
    return clicks(global, 1) + clicks(local, 1) == leftClicksSeen + 1;
  });
  EXPECT_EQ(seen, 3) << "the wheel counted";
  xdotool("mousemove 700 700");
  window.close();
}

TEST_F(X11KeysTest, ReleaseAndEscapeReachTheHandlerWhileOurWindowHasTheFocus) {
  // Held in another application, released after a window of ours (one without local monitors, like the settings
  // window) took the focus: the dictation still stops.
  xdotool("keydown Control_R");
  waitFor([&] { return count(global, KeyCode::rightControl) == 1; });
  advance(200ms);
  QRasterWindow window;
  window.resize(200, 100);
  window.show();
  window.requestActivate();
  waitFor([&] { return QGuiApplication::focusWindow() == &window; });
  xdotool("keyup Control_R");
  waitFor([&] { return count(global, KeyCode::rightControl) == 2; });
  advance(150ms);
  expectStopAfterRelease(actions, {at(200, KeyAction::startRecording)}, 200);

  // Escape cancels a recording whichever window has the focus.
  handler->setCurrentAppState(AppState::of(AppState::Kind::recording));
  xdotool("key Escape");
  waitFor([&] { return actions.size() == 3; });
  EXPECT_EQ(actions.back(), at(350, KeyAction::cancelRecording));
  window.close();
}

TEST_F(X11KeysTest, UserKeysWhileWeSendStillCount) {
  testkit::PhysicalKeyboard user;
  ASSERT_TRUE(user.ok());
  OwnKeySender sender;
  ASSERT_TRUE(sender.ok());
  {
    auto hold = guard.hold();
    sender.tap({XK_Super_L, XK_Shift_L, XK_v});
    user.press(XK_Control_R);
    sender.tap({XK_Control_R});
    monitor->processPendingEvents();
    user.release(XK_Control_R);
    sender.tap({XK_a});
  }
  QCoreApplication::processEvents();
  sendMarkerAndWait(global);
  // The user's press and release, and none of ours.
  EXPECT_EQ(count(global, KeyCode::rightControl), 2);
  EXPECT_EQ(global.size(), 4u);
  advance(1s);
  EXPECT_TRUE(actions.isEmpty()) << actions.join(' ').toStdString();
}

TEST_F(X11KeysTest, PushToTalkHeldAcrossATypedDeliveryRecordsUntilItsRealRelease) {
  testkit::PhysicalKeyboard user;
  ASSERT_TRUE(user.ok());
  user.press(XK_Control_R);
  waitFor([&] { return count(global, KeyCode::rightControl) == 1; });
  advance(200ms);
  ASSERT_EQ(actions, QStringList{at(200, KeyAction::startRecording)});

  // The previous dictation's text is typed meanwhile (into the other application's window).
  platform::XTestKeySender::Options options;
  options.modifierWait = 50ms;
  platform::XTestKeySender keys(guard, options);
  keys.beginDelivery();
  for (int i = 0; i < 3; ++i) {
    const auto typed = keys.typeChunk(QStringLiteral("text"));
    ASSERT_TRUE(typed) << typed.error().message.toStdString();
  }
  const auto pasted = keys.sendPaste();
  ASSERT_TRUE(pasted) << pasted.error().message.toStdString();
  QCoreApplication::processEvents();
  sendMarkerAndWait(global);
  advance(1s);
  EXPECT_EQ(actions, QStringList{at(200, KeyAction::startRecording)}) << "the hold goes on";
  EXPECT_TRUE(user.isDown(XK_Control_R)) << "the user's key is still down at the server";

  user.release(XK_Control_R);
  waitFor([&] { return count(global, KeyCode::rightControl) == 2; });
  advance(150ms);
  expectStopAfterRelease(actions, {at(200, KeyAction::startRecording)}, 1200);
}

}  // namespace
}  // namespace sorvane
