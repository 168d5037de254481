#pragma once
// Child processes that the application runs and supervises (the speech engine).
//
// A launched child has standard input and output on the null device and its standard error on a pipe; each chunk
// read from that pipe is handed to `onStandardError` on the process's own watcher thread. The child gets the
// application's environment plus `addedEnvironment` (set in the child only, never on its command line), an empty
// signal mask, no other open descriptors, and ends with SIGTERM when the thread that launched it ends: launch from
// the main thread. The child is watched through a process descriptor: waits, signals and reaping never reach a
// recycled pid.
//
// Thread-safety: a ChildProcess may be used from any thread. The exit handler and the standard-error callback run
// on the watcher thread, one at a time; destroying the object stops that thread (and kills a child still running).

#include "common/Expected.h"
#include "platform/PlatformError.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace sorvane::platform {

struct ChildProcessSpec {
  QString executable;  // absolute path
  QStringList arguments;
  QList<QPair<QString, QString>> addedEnvironment;
  std::function<void(const QByteArray&)> onStandardError;  // watcher thread; never called with an empty chunk
};

struct ChildExit {
  bool signalled = false;  // ended by a signal: `code` is its number; otherwise `code` is the exit status
  int code = 0;
  QString description() const;  // "exit status 1", "signal 9"
  bool operator==(const ChildExit&) const = default;
};

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;

  virtual pid_t pid() const = 0;
  // How the child ended, once it has (it is reaped at once); no value while it runs.
  virtual std::optional<ChildExit> exitStatus() const = 0;
  bool isRunning() const { return !exitStatus(); }
  // Sends `signal` through the process descriptor; false when the child has ended.
  virtual bool sendSignal(int signal) = 0;
  // Waits up to `timeout` for the child to end.
  virtual std::optional<ChildExit> waitForExit(std::chrono::milliseconds timeout) = 0;
  // Called once on the watcher thread when the child ends (at once, on the caller's thread, when it already has).
  virtual void setExitHandler(std::function<void(ChildExit)> handler) = 0;
};

class ChildProcessLauncher {
 public:
  virtual ~ChildProcessLauncher() = default;
  // Starts the child; fails with the errno of the step that failed (exec included).
  virtual quillon::Expected<std::unique_ptr<ChildProcess>, PlatformError> launch(ChildProcessSpec spec) = 0;
};

// fork and exec on this system.
ChildProcessLauncher& systemLauncher();

}  // namespace sorvane::platform
