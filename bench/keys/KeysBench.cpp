// Shortcut latency on a private X server (Xvfb and openbox), through the X11 monitor, the Qt timers and the key
// handler, as the application runs them:
//   press   XTEST press of the push key to startRecording, divided by the nominal 0.2 s hold;
//   release XTEST release to stopAndRecognize, divided by the nominal 0.15 s release delay.
// Meanwhile a 30 Hz timer does about a millisecond of work per tick on the main thread, and another connection
// types 20 unbound keys a second. Two bindings: F5 (other keys do not touch it, so the typing runs throughout)
// and the default Right Control (another key during a hold cancels it by design, so the typing pauses from each
// press to its stop). Prints percentiles of the ratios; the goal is p99 <= 1.10.
//
//   keys_bench [trials per binding, default 100]

#include "src/shell/KeyEventHandler.h"

#include "platform/QtScheduler.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/X11InputMonitor.h"

#include "XSession.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using sorvane::AppState;
using sorvane::KeyAction;
using Clock = std::chrono::steady_clock;

// Presses and releases keys through XTEST on a connection of its own.
class Keyboard {
 public:
  Keyboard() : display_(XOpenDisplay(nullptr)) {}
  ~Keyboard() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  void send(KeySym sym, bool down) {
    XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
    XFlush(display_);
  }

 private:
  Display* display_;
};

// Types an unbound key 20 times a second on a thread of its own while enabled.
class BackgroundTyping {
 public:
  BackgroundTyping() : thread_([this] { run(); }) {}
  ~BackgroundTyping() {
    stop_ = true;
    thread_.join();
  }
  void setEnabled(bool on) { enabled_ = on; }
  long typed() const { return typed_; }

 private:
  void run() {
    Keyboard keyboard;
    if (!keyboard.ok()) return;
    auto next = Clock::now();
    while (!stop_) {
      next += 50ms;
      std::this_thread::sleep_until(next);
      if (!enabled_) continue;
      keyboard.send(XK_a, true);
      keyboard.send(XK_a, false);
      ++typed_;
    }
  }
  std::atomic<bool> stop_{false};
  std::atomic<bool> enabled_{true};
  std::atomic<long> typed_{0};
  std::thread thread_;
};

// Runs the event loop until `done` holds or `limit` passes; false on time-out.
template <class Done>
bool runUntil(Done done, std::chrono::milliseconds limit) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > limit.count()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  }
  return true;
}

void runFor(std::chrono::milliseconds d) {
  const auto until = Clock::now() + d;
  runUntil([&] { return Clock::now() >= until; }, d + 1s);
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const auto i = static_cast<size_t>(std::min<double>(v.size() - 1, std::ceil(p * v.size()) - 1));
  return v[i];
}

void report(const char* what, const std::vector<double>& ratios) {
  std::printf("  %-8s n=%zu  p50 %.4f  p90 %.4f  p99 %.4f  max %.4f  %s\n", what, ratios.size(),
              percentile(ratios, 0.5), percentile(ratios, 0.9), percentile(ratios, 0.99),
              ratios.empty() ? 0.0 : *std::max_element(ratios.begin(), ratios.end()),
              percentile(ratios, 0.99) <= 1.10 ? "(p99 within 1.10)" : "(p99 OVER 1.10)");
}

struct Result {
  std::vector<double> press;
  std::vector<double> release;
  int missed = 0;
};

Result measure(sorvane::KeyEventHandler& handler, Keyboard& keyboard, BackgroundTyping& typing, KeySym key,
               bool pauseTypingDuringHold, int trials) {
  Result r;
  std::optional<Clock::time_point> started, stopped;
  handler.onAction = [&](KeyAction a) {
    if (a == KeyAction::startRecording) {
      started = Clock::now();
      handler.setCurrentAppState(AppState::of(AppState::Kind::recording));
    } else if (a == KeyAction::stopAndRecognize) {
      stopped = Clock::now();
      handler.setCurrentAppState(AppState::of(AppState::Kind::idle));
    }
  };
  for (int i = 0; i < trials; ++i) {
    started.reset();
    stopped.reset();
    handler.setCurrentAppState(AppState::of(AppState::Kind::idle));
    if (pauseTypingDuringHold) {
      typing.setEnabled(false);
      runFor(60ms);  // let the last typed key go by
    }
    const auto pressAt = Clock::now();
    keyboard.send(key, true);
    if (!runUntil([&] { return started.has_value(); }, 2s)) {
      ++r.missed;
      keyboard.send(key, false);
      typing.setEnabled(true);
      runFor(500ms);
      continue;
    }
    r.press.push_back(std::chrono::duration<double>(*started - pressAt).count() / 0.2);
    runFor(std::chrono::milliseconds(80 + i % 40));  // hold a little longer, by a varying amount
    const auto releaseAt = Clock::now();
    keyboard.send(key, false);
    if (!runUntil([&] { return stopped.has_value(); }, 2s)) {
      ++r.missed;
    } else {
      r.release.push_back(std::chrono::duration<double>(*stopped - releaseAt).count() / 0.15);
    }
    typing.setEnabled(true);
    runFor(std::chrono::milliseconds(450 + i % 50));  // past the double-tap window
  }
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const int trials = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  sorvane::testkit::XSession session;
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);

  sorvane::platform::SyntheticInputGuard guard;
  auto monitor = sorvane::platform::X11InputMonitor::create(guard);
  if (!monitor) {
    std::fprintf(stderr, "keys_bench: %s\n", qPrintable(monitor.error()));
    return 1;
  }
  sorvane::platform::MemoryUserDefaults defaults;
  sorvane::AppSettings settings(defaults);
  sorvane::platform::QtScheduler scheduler;
  sorvane::KeyEventHandler handler(settings, **monitor, scheduler);
  handler.start();

  // The 30 Hz timer, busy for about a millisecond per tick (a level meter's repaint).
  long ticks = 0;
  auto meter = scheduler.repeating(std::chrono::nanoseconds(1'000'000'000 / 30), [&] {
    const auto until = Clock::now() + 1ms;
    while (Clock::now() < until) {
    }
    ++ticks;
  });

  Keyboard keyboard;
  if (!keyboard.ok()) {
    std::fprintf(stderr, "keys_bench: cannot open the X display\n");
    return 1;
  }
  BackgroundTyping typing;

  std::printf("keys_bench: %d trials per binding, 30 Hz timer, 20 unbound keys/s\n", trials);
  settings.setPushModeKeyBinding({96, 0, false, false, QStringLiteral("F5")});
  const Result f5 = measure(handler, keyboard, typing, XK_F5, false, trials);
  std::printf("F5 (typing throughout), missed %d\n", f5.missed);
  report("press", f5.press);
  report("release", f5.release);

  settings.setPushModeKeyBinding(sorvane::AppSettings::defaultPushModeKeyBinding());
  const Result rctl = measure(handler, keyboard, typing, XK_Control_R, true, trials);
  std::printf("Right Control (typing paused during holds), missed %d\n", rctl.missed);
  report("press", rctl.press);
  report("release", rctl.release);
  std::printf("timer ticks %ld, unbound keys typed %ld\n", ticks, typing.typed());
  handler.stop();
  return 0;
}
