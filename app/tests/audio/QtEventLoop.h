#pragma once
// A QCoreApplication for tests that need queued calls, and a bounded wait that runs its event loop.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace sorvane::audio::test {

inline void ensureQtApp() {
  static int argc = 1;
  static char name[] = "app_audio_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs queued events until `done()` holds or `timeoutMs` passed; returns `done()`.
inline bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

// Runs every event queued so far (and those they queue), without waiting for other threads.
inline void drainEvents() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

}  // namespace sorvane::audio::test
