#pragma once
// What the delivery tests share: a Qt core application for queued calls, and waiting on a condition while the
// event loop runs.

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

namespace sorvane::delivery::test {

// Runs the event loop until `condition` holds or `timeout` passes; returns whether it holds.
inline bool spinUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace sorvane::delivery::test
