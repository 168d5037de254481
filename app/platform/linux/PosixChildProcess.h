#pragma once
// fork and exec with a process descriptor (pidfd) for waits, signals and reaping, and one watcher thread per child
// that reads its standard error and notices its end.

#include "platform/ChildProcess.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace sorvane::platform {

class PosixChildProcess final : public ChildProcess {
 public:
  // Takes ownership of the descriptors: the child's pidfd and the reading end of its standard-error pipe.
  PosixChildProcess(pid_t pid, int pidfd, int stderrFd, std::function<void(const QByteArray&)> onStandardError);
  ~PosixChildProcess() override;

  pid_t pid() const override { return pid_; }
  std::optional<ChildExit> exitStatus() const override;
  bool sendSignal(int signal) override;
  std::optional<ChildExit> waitForExit(std::chrono::milliseconds timeout) override;
  void setExitHandler(std::function<void(ChildExit)> handler) override;

 private:
  void watch();
  void reap();

  const pid_t pid_;
  const int pidfd_;
  const int stderrFd_;
  const int stopFd_;  // eventfd that ends the watcher
  std::function<void(const QByteArray&)> onStandardError_;

  mutable std::mutex mutex_;
  std::condition_variable ended_;
  std::optional<ChildExit> exit_;
  std::function<void(ChildExit)> exitHandler_;
  std::thread watcher_;
};

class PosixChildProcessLauncher final : public ChildProcessLauncher {
 public:
  quillon::Expected<std::unique_ptr<ChildProcess>, PlatformError> launch(ChildProcessSpec spec) override;
};

}  // namespace sorvane::platform
