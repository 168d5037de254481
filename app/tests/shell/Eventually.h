#pragma once
// A bounded wait for the shell tests whose condition depends on another process (a sound server, a D-Bus peer):
// this process's event loop keeps running meanwhile, so its signals and D-Bus calls are served.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <functional>

namespace sorvane {

// Whether `condition` holds within `timeoutMs`, checked once a turn and a last time after the deadline. It may act
// (press a key, say): once it holds it is not called again.
inline bool eventually(const std::function<bool()>& condition, int timeoutMs = 15000) {
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (condition()) return true;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(10);
  }
  return condition();
}

}  // namespace sorvane
