#pragma once
// A child process and launcher driven by the test: launches are recorded, the test ends the "child" with finish()
// and feeds its standard error with writeStandardError(). Signals are recorded; SIGKILL (and, when
// `endsOnTerminate`, SIGTERM) end it at once.

#include "platform/ChildProcess.h"

#include <signal.h>

#include <condition_variable>
#include <mutex>

namespace sorvane::platform {

class FakeChildProcess final : public ChildProcess {
 public:
  FakeChildProcess(pid_t pid, ChildProcessSpec spec, bool endsOnTerminate)
      : pid_(pid), spec_(std::move(spec)), endsOnTerminate_(endsOnTerminate) {}

  pid_t pid() const override { return pid_; }
  std::optional<ChildExit> exitStatus() const override {
    std::lock_guard lock(mutex_);
    return exit_;
  }
  bool sendSignal(int signal) override {
    {
      std::lock_guard lock(mutex_);
      if (exit_) return false;
      signals_.append(signal);
    }
    if (signal == SIGKILL || (signal == SIGTERM && endsOnTerminate_)) finish({true, signal});
    return true;
  }
  std::optional<ChildExit> waitForExit(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    ended_.wait_for(lock, timeout, [&] { return exit_.has_value(); });
    return exit_;
  }
  void setExitHandler(std::function<void(ChildExit)> handler) override {
    std::unique_lock lock(mutex_);
    if (exit_) {
      ChildExit e = *exit_;
      lock.unlock();
      handler(e);
      return;
    }
    handler_ = std::move(handler);
  }

  // --- test side ---
  void finish(ChildExit how) {
    std::function<void(ChildExit)> handler;
    {
      std::lock_guard lock(mutex_);
      if (exit_) return;
      exit_ = how;
      handler = std::move(handler_);
    }
    ended_.notify_all();
    if (handler) handler(how);
  }
  void writeStandardError(const QByteArray& chunk) {
    if (spec_.onStandardError) spec_.onStandardError(chunk);
  }
  const ChildProcessSpec& spec() const { return spec_; }
  QList<int> receivedSignals() const {
    std::lock_guard lock(mutex_);
    return signals_;
  }

 private:
  pid_t pid_;
  ChildProcessSpec spec_;
  bool endsOnTerminate_;
  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<ChildExit> exit_;
  std::function<void(ChildExit)> handler_;
  QList<int> signals_;
};

class FakeChildProcessLauncher final : public ChildProcessLauncher {
 public:
  std::optional<PlatformError> failure;  // when set, every launch fails with it
  bool endsOnTerminate = true;
  QList<FakeChildProcess*> launched;     // owned by whoever took the launch result

  quillon::Expected<std::unique_ptr<ChildProcess>, PlatformError> launch(ChildProcessSpec spec) override {
    if (failure) return quillon::unexpected(*failure);
    auto child = std::make_unique<FakeChildProcess>(nextPid_++, std::move(spec), endsOnTerminate);
    launched.append(child.get());
    return std::unique_ptr<ChildProcess>(std::move(child));
  }

 private:
  pid_t nextPid_ = 40000;
};

}  // namespace sorvane::platform
