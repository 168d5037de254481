/*
 * Starts a program and follows it until it ends, with one watcher thread per child. launch()
 * prepares everything, forks, and waits on an error pipe until the exec has worked or failed; a
 * PosixChildProcess then takes over the pidfd and the read end of standard error. Its thread
 * passes output to the callback and, through reap(), stores the exit under mutex_, wakes
 * waitForExit() and calls the exit handler. Signals go through the pidfd, so they cannot reach
 * another process that has been given the same pid.
 */
#include "platform/linux/PosixChildProcess.h"
#include "platform/ThreadSignalStack.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace sorvane::platform {

namespace {

int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }

int pidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0));
}

void closeIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

// Writes the whole buffer; used in the child after fork, so only async-signal-safe calls.
void writeAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    p += n;
    size -= static_cast<size_t>(n);
  }
}

// Everything the child needs, built before fork: nothing is allocated between fork and exec.
struct ExecPlan {
  std::string path;
  std::vector<std::string> argvStrings;
  std::vector<std::string> envStrings;
  std::vector<char*> argv;
  std::vector<char*> envp;

  explicit ExecPlan(const ChildProcessSpec& spec) : path(QFile::encodeName(spec.executable).toStdString()) {
    argvStrings.push_back(path);
    for (const QString& a : spec.arguments) argvStrings.push_back(a.toStdString());
    std::vector<std::string> addedNames;
    // The = is part of the prefix: adding PATH removes PATH=/bin from the inherited list but
    // leaves PATHEXT=x.
    for (const auto& [name, value] : spec.addedEnvironment) addedNames.push_back(name.toStdString() + "=");
    for (char** e = environ; e && *e; ++e) {
      std::string entry(*e);
      bool replaced = false;
      for (const auto& prefix : addedNames) replaced = replaced || entry.rfind(prefix, 0) == 0;
      if (!replaced) envStrings.push_back(std::move(entry));
    }
    for (const auto& [name, value] : spec.addedEnvironment)
      envStrings.push_back(name.toStdString() + "=" + value.toStdString());
    // The pointers are taken after the last push_back, because a growing vector moves its strings.
    // They point into this object, so a copy of the plan would still point into the original.
    for (auto& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
  }
};

[[noreturn]] void runChild(const ExecPlan& plan, pid_t parent, int nullFd, int stderrWrite, int errorWrite) {
  // A blocked or ignored signal stays so across exec, so both are reset; the calls for SIGKILL and
  // SIGSTOP fail and are passed over.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  for (int s = 1; s < NSIG; ++s) ::sigaction(s, &defaultAction, nullptr);
  // The death signal covers only what happens after prctl; if the parent ended before it,
  // getppid() already gives another pid and the child gives up.
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != parent) {
    int e = errno ? errno : ESRCH;
    writeAll(errorWrite, &e, sizeof e);
    ::_exit(127);
  }
  // The copies made by dup2 lack close-on-exec, so 0, 1 and 2 survive the exec though their
  // sources do not.
  if (::dup2(nullFd, STDIN_FILENO) < 0 || ::dup2(nullFd, STDOUT_FILENO) < 0 ||
      ::dup2(stderrWrite, STDERR_FILENO) < 0) {
    int e = errno;
    writeAll(errorWrite, &e, sizeof e);
    ::_exit(127);
  }
  // Every descriptor above 2 goes, except the error pipe, which closes itself on exec.
  if (errorWrite > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(errorWrite - 1), 0u);
  ::syscall(SYS_close_range, static_cast<unsigned>(errorWrite + 1), ~0u, 0u);
  ::execve(plan.path.c_str(), plan.argv.data(), plan.envp.data());
  int e = errno;
  writeAll(errorWrite, &e, sizeof e);
  ::_exit(127);
}

}  // namespace

QString ChildExit::description() const {
  return signalled ? QStringLiteral("signal %1").arg(code) : QStringLiteral("exit status %1").arg(code);
}

// --- PosixChildProcess ---------------------------------------------------------------------------------------------

PosixChildProcess::PosixChildProcess(pid_t pid, int pidfd, int stderrFd,
                                     std::function<void(const QByteArray&)> onStandardError)
    : pid_(pid),
      pidfd_(pidfd),
      stderrFd_(stderrFd),
      stopFd_(::eventfd(0, EFD_CLOEXEC)),
      onStandardError_(std::move(onStandardError)) {
  watcher_ = std::thread([this] { watch(); });
}

// The watcher is joined before the descriptors close, since it polls them. Destroying the object
// from a callback on that thread would make it join itself, so that must not happen.
PosixChildProcess::~PosixChildProcess() {
  if (isRunning()) {
    pidfdSendSignal(pidfd_, SIGKILL);
    waitForExit(std::chrono::seconds(5));
  }
  uint64_t one = 1;
  if (::write(stopFd_, &one, sizeof one) < 0) {
    // The watcher also stops once the child has ended and its pipe has closed.
  }
  if (watcher_.joinable()) watcher_.join();
  closeIfOpen(stopFd_);
  closeIfOpen(stderrFd_);
  closeIfOpen(pidfd_);
}

std::optional<ChildExit> PosixChildProcess::exitStatus() const {
  std::lock_guard lock(mutex_);
  return exit_;
}

bool PosixChildProcess::sendSignal(int signal) {
  if (!isRunning()) return false;
  return pidfdSendSignal(pidfd_, signal) == 0;
}

std::optional<ChildExit> PosixChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ended_.wait_for(lock, timeout, [&] { return exit_.has_value(); });
  return exit_;
}

void PosixChildProcess::setExitHandler(std::function<void(ChildExit)> handler) {
  std::unique_lock lock(mutex_);
  // When the child has already ended, the handler runs here on the caller's thread; otherwise it
  // runs on the watcher. The lock is let go first so that the handler can call exitStatus() or
  // waitForExit().
  if (exit_) {
    ChildExit e = *exit_;
    lock.unlock();
    if (handler) handler(e);
    return;
  }
  exitHandler_ = std::move(handler);
}

void PosixChildProcess::reap() {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED);
  } while (r < 0 && errno == EINTR);
  ChildExit e;
  if (r == 0) {
    e.signalled = info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED;
    e.code = info.si_status;
  } else {
    // The exit could not be read, so it is stored as signal 0; waiters are still released.
    e.signalled = true;
    e.code = 0;
  }
  std::function<void(ChildExit)> handler;
  {
    std::lock_guard lock(mutex_);
    exit_ = e;
    // Moved out under the lock and called without it, so the handler runs once and may use the
    // methods that lock.
    handler = std::move(exitHandler_);
    exitHandler_ = nullptr;
  }
  ended_.notify_all();
  if (handler) handler(e);
}

void PosixChildProcess::watch() {
  const ThreadSignalStack signalStack;
  bool reaped = false;
  bool stderrOpen = stderrFd_ >= 0;
  char buffer[4096];
  while (!reaped || stderrOpen) {
    // poll skips negative descriptors, so a finished source drops out. The stop event matters when
    // a grandchild keeps the pipe open after the child has ended.
    pollfd fds[3] = {{stopFd_, POLLIN, 0}, {reaped ? -1 : pidfd_, POLLIN, 0}, {stderrOpen ? stderrFd_ : -1, POLLIN, 0}};
    int n = ::poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // A closed pipe can show up as POLLHUP without POLLIN, so any event leads to a read, and a
    // result of 0 ends the reading.
    if (fds[2].revents) {
      ssize_t got = ::read(stderrFd_, buffer, sizeof buffer);
      if (got > 0) {
        if (onStandardError_) onStandardError_(QByteArray(buffer, static_cast<qsizetype>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        stderrOpen = false;
      }
      continue;  // drain standard error before looking at the end, so the last lines come first
    }
    if (fds[1].revents) {
      reap();
      reaped = true;
      continue;
    }
    if (fds[0].revents) break;
  }
}

// --- PosixChildProcessLauncher -------------------------------------------------------------------------------------

quillon::Expected<std::unique_ptr<ChildProcess>, PlatformError> PosixChildProcessLauncher::launch(
    ChildProcessSpec spec) {
  // The child's death signal is tied to the thread that forks, so call this from a thread that
  // outlives the child.
  const ExecPlan plan(spec);
  const int nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nullFd < 0) return quillon::unexpected(PlatformError::fromErrno(errno, QStringLiteral("open /dev/null")));
  int stderrPipe[2];
  if (::pipe2(stderrPipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(nullFd);
    return quillon::unexpected(PlatformError::fromErrno(e, QStringLiteral("pipe")));
  }
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    int e = errno;
    ::close(nullFd);
    ::close(stderrPipe[0]);
    ::close(stderrPipe[1]);
    return quillon::unexpected(PlatformError::fromErrno(e, QStringLiteral("pipe")));
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) runChild(plan, parent, nullFd, stderrPipe[1], errorPipe[1]);
  // Saved before the closes can change it. The write ends must be closed here, or the reads would
  // never see the end of either pipe.
  const int forkErrno = errno;
  ::close(nullFd);
  ::close(stderrPipe[1]);
  ::close(errorPipe[1]);
  if (pid < 0) {
    ::close(stderrPipe[0]);
    ::close(errorPipe[0]);
    return quillon::unexpected(PlatformError::fromErrno(forkErrno, QStringLiteral("fork")));
  }
  const int pidfd = pidfdOpen(pid);
  const int pidfdErrno = errno;
  // The error pipe closes on a successful exec; otherwise it carries the child's errno.
  int childErrno = 0;
  ssize_t got;
  do {
    got = ::read(errorPipe[0], &childErrno, sizeof childErrno);
  } while (got < 0 && errno == EINTR);
  ::close(errorPipe[0]);
  // With no pidfd the exec may still have succeeded, so the child is killed; waitpid then leaves
  // no zombie. When both failed, the exec error is the one returned.
  if (got > 0 || pidfd < 0) {
    int status = 0;
    if (pidfd < 0) ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    closeIfOpen(pidfd);
    ::close(stderrPipe[0]);
    if (got > 0) return quillon::unexpected(PlatformError::fromErrno(childErrno, QStringLiteral("exec ") + spec.executable));
    return quillon::unexpected(PlatformError::fromErrno(pidfdErrno, QStringLiteral("pidfd_open")));
  }
  // From here on the new object closes the pidfd and the pipe.
  return std::unique_ptr<ChildProcess>(
      std::make_unique<PosixChildProcess>(pid, pidfd, stderrPipe[0], std::move(spec.onStandardError)));
}

ChildProcessLauncher& systemLauncher() {
  static PosixChildProcessLauncher launcher;
  return launcher;
}

}  // namespace sorvane::platform
