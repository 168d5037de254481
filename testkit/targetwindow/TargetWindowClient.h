#pragma once
// Starts the Qt target window (sorvane_target_window) in an XSession and reads what it reports: the texts of its
// line field, text area and password field, the focused field and its selection, whether it is active, the
// key chords and the mouse presses ("presses", "lastPress") it got. It can start with a text in the focused field
// and the caret at a given place, full screen, or as a dock along the bottom of the screen (never active).
//
//   XSession x;
//   TargetWindowClient target(x, {.focus = "area"});      // waits until the window is active with that focus
//   ... deliver text ...
//   target.waitFor([](const QJsonObject& s) { return s["area"].toString() == "hello"; }, pump);
//
// `pump` runs while waiting (e.g. QCoreApplication::processEvents, so that this process can answer clipboard
// reads); waits are bounded by a deadline. The window is stopped by its pid when the client goes away.

#include "XSession.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

namespace sorvane::testkit {

class TargetWindowClient {
 public:
  struct Options {
    std::string focus = "area";  // line, area or password
    std::string wmClass = {};         // "instance,Class"; empty: the program's own
    bool terminal = false;       // Ctrl+Shift+V pastes
    std::string fill;            // a UTF-8 text file put into the focused field
    long caret = -1;             // with fill: the caret after this many scalars; negative: at the end
    std::vector<std::string> env;  // extra environment, e.g. "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"
    std::string size = {};              // "WIDTHxHEIGHT"; empty: the window's own
    bool fullscreen = false;
    int dockHeight = 0;            // > 0: a dock of this height instead of an ordinary window
  };
  using Pump = std::function<void()>;

  TargetWindowClient(XSession& session, Options options, const Pump& pump = {})
      : session_(session), statePath_(session.dir() + "/target-" + std::to_string(++counter()) + ".json") {
    std::vector<std::string> argv = {SORVANE_TARGET_WINDOW, "--state", statePath_, "--focus", options.focus};
    if (!options.wmClass.empty()) argv.insert(argv.end(), {"--wm-class", options.wmClass});
    if (options.terminal) argv.push_back("--terminal");
    if (!options.fill.empty()) argv.insert(argv.end(), {"--fill", options.fill, "--caret", std::to_string(options.caret)});
    if (!options.size.empty()) argv.insert(argv.end(), {"--size", options.size});
    if (options.fullscreen) argv.push_back("--fullscreen");
    if (options.dockHeight > 0) argv.insert(argv.end(), {"--dock", std::to_string(options.dockHeight)});
    std::vector<std::string> env = {"QT_QPA_PLATFORM=xcb"};
    env.insert(env.end(), options.env.begin(), options.env.end());
    pid_ = session_.spawn(argv, env, "target-window");
    const QString focus = QString::fromStdString(options.focus);
    if (options.dockHeight > 0) {
      if (!waitFor([](const QJsonObject& s) { return s.contains("presses"); }, pump, std::chrono::seconds(20)))
        throw std::runtime_error("the dock did not come up; state: " + stateText());
      return;
    }
    if (!waitFor([&](const QJsonObject& s) { return s.value("active").toBool() && s.value("focus").toString() == focus; },
                 pump, std::chrono::seconds(20)))
      throw std::runtime_error("the target window did not come up with focus; state: " + stateText());
  }
  ~TargetWindowClient() { session_.stop(pid_); }
  TargetWindowClient(const TargetWindowClient&) = delete;
  TargetWindowClient& operator=(const TargetWindowClient&) = delete;

  pid_t pid() const { return pid_; }

  // The last state the window wrote (empty before its first report).
  QJsonObject state() const {
    QFile file(QString::fromStdString(statePath_));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(file.readAll()).object();
  }
  std::string stateText() const { return QJsonDocument(state()).toJson(QJsonDocument::Compact).toStdString(); }

  // Waits until `condition` holds for the reported state, running `pump` between looks. False at the deadline.
  bool waitFor(const std::function<bool(const QJsonObject&)>& condition, const Pump& pump,
               std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (condition(state())) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
      if (pump) pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }

  XSession& session_;
  std::string statePath_;
  pid_t pid_ = -1;
};

}  // namespace sorvane::testkit
