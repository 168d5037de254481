#pragma once
// Holds coroutines of a fake until the test lets them go: wait() suspends while the gate is held, release()
// resumes every waiter from the event loop. Main thread only.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <vector>

namespace sorvane::test {

class TestGate {
 public:
  void hold() { held_ = true; }
  void release() {
    held_ = false;
    std::vector<std::coroutine_handle<>> waiters;
    waiters.swap(waiters_);
    for (std::coroutine_handle<> h : waiters) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }
  }
  bool isHeld() const { return held_; }

  struct Awaiter {
    TestGate* gate;
    bool await_ready() const { return !gate->held_; }
    void await_suspend(std::coroutine_handle<> h) { gate->waiters_.push_back(h); }
    void await_resume() const {}
  };
  Awaiter wait() { return Awaiter{this}; }

 private:
  bool held_ = false;
  std::vector<std::coroutine_handle<>> waiters_;
};

}  // namespace sorvane::test
