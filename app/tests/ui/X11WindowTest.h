#pragma once
// What the window tests on a private X server share: the session, a condition wait that keeps the event loop
// turning, trimmed command output, and the test program's main (the session must exist before the application,
// since it sets DISPLAY).

#include "XSession.h"

#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace sorvane::x11test {

inline testkit::XSession* session = nullptr;

inline void pump() { QCoreApplication::processEvents(QEventLoop::AllEvents, 20); }

inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A command's output without its trailing line break and spaces.
inline std::string run(const std::string& command) {
  std::string out = session->run(command);
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

inline std::string activeWindow() { return run("xdotool getactivewindow 2>/dev/null"); }

inline int runTests(int argc, char** argv, testkit::XSession::Options options = {}) {
  ::testing::InitGoogleTest(&argc, argv);
  testkit::XSession x(std::move(options));
  session = &x;
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

}  // namespace sorvane::x11test
