// The real program among the things users do around a dictation: Right Ctrl with the wheel (zoom), a stray tap
// just before Right Ctrl+S, a hold released over one of our own windows, the window being typed into closed
// half-way, a push-to-talk held while the previous text is still being typed, and the push-to-talk key pressed
// into the settings window's shortcut recorder. One Sorvane runs them in turn on
// the stage of the other end-to-end tests (DesktopDictation.h). Keys come from xdotool, except where the user's
// key must not look like the program's own synthetic ones: those come from the server's own keyboard device
// (PhysicalKeyboard.h), as a real keyboard's do.
#include "AtspiDriver.h"
#include "DesktopDictation.h"
#include "TargetWindowClient.h"
#include "WordErrorRate.h"

#include <QJsonArray>
#include <QUuid>

#include <gtest/gtest.h>

#include <signal.h>

#include <X11/keysym.h>

#include "PhysicalKeyboard.h"  // last: Xlib's macros would break the headers above

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::DesktopDictation;
using testkit::TargetWindowClient;

// 3,000 ASCII characters in words, none repeated, as the newest history record (typed again by Super+Shift+V).
QString longText() {
  QString text;
  for (int i = 0; text.size() < 3000; ++i) text += QStringLiteral("word%1 ").arg(i, 4, 10, QLatin1Char('0'));
  return text.left(3000);
}

QJsonValue historyWith(const QString& text) {
  const QJsonObject record{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {"text", text},
                           {"createdAt", 700000000.0}};
  return QString::fromLatin1(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact).toBase64());
}

QString area(const QJsonObject& state) { return state.value("area").toString(); }

bool hasControlChord(const QJsonObject& state) {
  for (const QJsonValue& chord : state.value("chords").toArray())
    if (chord.toString().startsWith(QLatin1String("Ctrl+"))) return true;
  return false;
}

TEST(DictationSafety, StrayInputNeverDictatesAndTextGoesOnlyWhereItWasMeant) {
  const QString retyped = longText();
  DesktopDictation desktop({{"settings.inputMethod", "string", QStringLiteral("directInput")},
                            {"settings.showSettingsPanelOnStartup", "bool", true},
                            {"transcriptionHistory.records", "data", historyWith(retyped)}});
  const auto& said = desktop.sentences;
  const auto sentence = desktop.speech(1, /*before=*/0.3, /*after=*/0.3);
  const std::vector<int16_t> silence(48000 * 2 * 3, 0);  // 3 s of the pipe source's stereo frames
  ASSERT_TRUE(desktop.start()) << desktop.log();
  testkit::PhysicalKeyboard user(desktop.x.display());
  ASSERT_TRUE(user.ok());
  const std::string pid = std::to_string(desktop.pid);
  const auto windowOf = [&](const std::string& search) {
    std::string id = desktop.x.run("timeout 5 xdotool search --onlyvisible " + search + " 2>/dev/null | tail -n1");
    id.erase(id.find_last_not_of('\n') + 1);
    return id;
  };
  // Our settings window comes up with the program; the other windows open after it, above it.
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return !windowOf("--pid " + pid + " --name Settings").empty(); }, 10s));
  auto target = std::make_unique<TargetWindowClient>(desktop.x, TargetWindowClient::Options());
  const std::string targetWindow = windowOf("--pid " + std::to_string(target->pid()));
  desktop.x.run("xdotool mousemove --window " + targetWindow + " 100 100");  // wheel turns over the target

  // Right Ctrl held with the wheel turning (zoom): a combination, not a dictation.
  desktop.x.run("xdotool keydown Control_R click 4 click 4 click 5 sleep 1");
  EXPECT_FALSE(desktop.sinkMuted()) << "Right Ctrl with the wheel started a recording";
  desktop.x.run("xdotool keyup Control_R");

  // A stray tap, then Right Ctrl+S within 0.4 s: the window gets its Ctrl+S, nothing starts.
  desktop.x.run("xdotool key Control_R sleep 0.1 keydown Control_R key s sleep 0.1 keyup Control_R");
  EXPECT_TRUE(target->waitFor([](const QJsonObject& s) {
    return s.value("chords").toArray().contains(QStringLiteral("Ctrl+S"));
  }, {})) << target->stateText();
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(desktop.countInLog("Started hands-free mode"), 0u) << desktop.log();
  EXPECT_FALSE(desktop.sinkMuted());

  // A hold released while our settings window has the focus still ends the dictation.
  desktop.x.run("xdotool keydown Control_R");
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return desktop.sinkMuted(); }, 5s)) << desktop.log();
  {
    testkit::BackgroundPlayer quiet(desktop.mic.fifo, silence);  // a silent room, so the capture keeps going
    desktop.x.run("timeout 5 xdotool windowactivate " + windowOf("--pid " + pid + " --name Settings"));
    ASSERT_TRUE(target->waitFor([](const QJsonObject& s) { return !s.value("active").toBool(); }, {}, 5s));
    desktop.x.run("xdotool keyup Control_R");
    EXPECT_TRUE(DesktopDictation::waitUntil([&] { return !desktop.sinkMuted(); }, 2s))
        << "the release over our window was lost; " << desktop.log();
  }

  // The window being typed into closes half-way: the rest goes nowhere (not into the window behind it, which gets
  // the focus), and stays on the clipboard.
  target.reset();
  TargetWindowClient behind(desktop.x, TargetWindowClient::Options());
  target = std::make_unique<TargetWindowClient>(desktop.x, TargetWindowClient::Options());
  // The window manager may hand the focus back to the window behind once both are up: the target takes it last.
  const std::string targetWindowNow = windowOf("--pid " + std::to_string(target->pid()));
  ASSERT_TRUE(DesktopDictation::waitUntil([&] {
    desktop.x.run("timeout 5 xdotool windowactivate " + targetWindowNow);
    std::this_thread::sleep_for(300ms);
    return target->state().value("active").toBool() && !behind.state().value("active").toBool();
  }, 10s)) << target->stateText();
  desktop.x.run("xdotool key super+shift+v");
  ASSERT_TRUE(target->waitFor([](const QJsonObject& s) { return area(s).size() >= 200; }, {}, 20s))
      << target->stateText() << desktop.log();
  target.reset();
  ASSERT_TRUE(desktop.waitForLog("Delivery stopped: the target window changed", 10s)) << desktop.log();
  EXPECT_EQ(desktop.countInLog("Direct input completed"), 0u);
  EXPECT_TRUE(behind.waitFor([](const QJsonObject& s) { return s.value("active").toBool(); }, {}, 5s));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(area(behind.state()), QString()) << "typed into the window behind";
  const std::string rest = desktop.x.run("timeout 5 xclip -o -selection clipboard");
  EXPECT_FALSE(rest.empty());
  EXPECT_LT(rest.size(), size_t(3000));
  EXPECT_TRUE(retyped.toStdString().ends_with(rest)) << rest;

  // Push-to-talk pressed while the previous text is typed and held past it: it records until its real release,
  // the typed text carries no shortcut, and the key is still down for the user.
  desktop.x.run("xdotool key super+shift+v");
  ASSERT_TRUE(behind.waitFor([](const QJsonObject& s) { return area(s).size() >= 200; }, {}, 20s))
      << behind.stateText() << desktop.log();
  user.press(XK_Control_R);
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return desktop.sinkMuted(); }, 5s)) << desktop.log();
  testkit::playInRealTime(desktop.mic.fifo, sentence);
  EXPECT_TRUE(desktop.sinkMuted()) << "the recording ended before the key came up; " << desktop.log();
  EXPECT_TRUE(user.isDown(XK_Control_R));
  user.release(XK_Control_R);
  ASSERT_TRUE(desktop.waitForLog("Direct input completed", 30s, 2)) << desktop.log();
  ASSERT_TRUE(behind.waitFor([&](const QJsonObject& s) { return area(s).size() > retyped.size(); }, {}, 10s))
      << behind.stateText();
  std::this_thread::sleep_for(500ms);  // the window's report of the last keys
  const QJsonObject state = behind.state();
  ASSERT_TRUE(area(state).startsWith(retyped)) << behind.stateText();
  const std::string dictated = area(state).mid(retyped.size()).toStdString();
  EXPECT_LE(speechtest::word_errors(speechtest::split_words(said.at(1).text), speechtest::split_words(dictated)), 1u)
      << "said \"" << said.at(1).text << "\", typed \"" << dictated << "\"";
  EXPECT_FALSE(hasControlChord(state)) << behind.stateText();
  EXPECT_FALSE(desktop.sinkMuted());

  // Killed in the middle of a dictation, the program cannot unmute; its next start gives the output back.
  user.press(XK_Control_R);
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return desktop.sinkMuted(); }, 5s)) << desktop.log();
  ::kill(desktop.pid, SIGKILL);
  ASSERT_TRUE(desktop.x.waitExit(desktop.pid, 5s));
  user.release(XK_Control_R);
  EXPECT_TRUE(desktop.sinkMuted());
  ASSERT_TRUE(desktop.waitForLog("All models loaded — ready", 1s));  // the killed run's
  desktop.pid = desktop.x.spawn({(desktop.tree.bin() / "Sorvane").string()},
                                {"XDG_CONFIG_HOME=" + (desktop.home / "config").string(),
                                 "XDG_DATA_HOME=" + (desktop.home / "data").string(),
                                 "XDG_RUNTIME_DIR=" + (desktop.home / "runtime").string(), "QT_QPA_PLATFORM=xcb"},
                                "sorvane-again");
  EXPECT_TRUE(DesktopDictation::waitUntil([&] { return !desktop.sinkMuted(); }, 30s)) << "still muted";
  desktop.terminate();
}

TEST(DictationSafety, TheShortcutRecorderTakesThePushToTalkKeyWithoutStartingADictation) {
  DesktopDictation desktop({{"settings.showSettingsPanelOnStartup", "bool", true}}, {.accessibility = true});
  ASSERT_TRUE(desktop.start()) << desktop.log();
  const std::string settingsWindow = desktop.x.find_window("--onlyvisible --pid " + std::to_string(desktop.pid) +
                                                               " --name '^Settings$'", 10s);
  ASSERT_FALSE(settingsWindow.empty());
  desktop.x.run("timeout 5 xdotool windowactivate --sync " + settingsWindow);
  const testkit::AtspiDriver ui(desktop.x, desktop.pid);
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return ui.selectItem("Dictation"); }, 10s)) << ui.lastError();
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return ui.press("Edit…", 0); }, 5s)) << ui.lastError();
  ASSERT_TRUE(DesktopDictation::waitUntil([&] { return ui.countText("recording…") == 1; }, 5s));
  const int rightControlShown = ui.countText("Right ⌃");  // the push-to-talk chip behind the sheet

  desktop.x.run("xdotool keydown Control_R sleep 1");
  EXPECT_FALSE(desktop.sinkMuted()) << "the key held in the recorder started a recording; " << desktop.log();
  desktop.x.run("xdotool keyup Control_R sleep 0.3");
  EXPECT_FALSE(desktop.sinkMuted());
  EXPECT_EQ(desktop.countInLog("Started hands-free mode"), 0u);
  EXPECT_TRUE(DesktopDictation::waitUntil([&] { return ui.countText("recording…") == 0; }, 5s));
  EXPECT_EQ(ui.countText("Right ⌃"), rightControlShown + 1) << "the sheet shows the captured key";
  desktop.terminate();
}

}  // namespace
}  // namespace sorvane
