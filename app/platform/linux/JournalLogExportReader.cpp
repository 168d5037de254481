/*
 * Runs journalctl as a child process and collects its standard output. read() first checks that
 * the tool and the journal folder exist, then spawns the tool with the list from arguments(),
 * drains the pipe until it ends or a time limit passes, and reaps the child. It sets a status and
 * error text only when the tool cannot be run or there is no journal; later trouble just ends the
 * output early.
 */
#include "platform/linux/JournalLogExportReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace sorvane::platform {

namespace {

// A journalctl that has not finished after this long is stopped; what it wrote so far is exported.
constexpr int kToolTimeoutMs = 60'000;

// Sole owner of a descriptor. reset() leaves -1 behind, so closing early and then being destroyed
// does not close the same number twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

JournalLogExportReader::JournalLogExportReader(QString executable, QString journalDirectory)
    : executable_(std::move(executable)), journalDirectory_(std::move(journalDirectory)) {}

QStringList JournalLogExportReader::arguments(const QString& subsystem, std::chrono::minutes window) {
  return {QStringLiteral("--no-pager"),
          QStringLiteral("--quiet"),
          QStringLiteral("--since=-%1min").arg(window.count()),
          QStringLiteral("--priority=info"),
          QStringLiteral("--output=short-iso-precise"),
          QStringLiteral("SUBSYSTEM=") + subsystem};
}

LogReadResult JournalLogExportReader::read(const QString& subsystem, std::chrono::minutes window) {
  LogReadResult result;
  const QString program =
      QFileInfo(executable_).isAbsolute() ? executable_ : QStandardPaths::findExecutable(executable_);
  if (program.isEmpty() || !QFileInfo(program).isExecutable()) {
    result.status = LogReadResult::Status::NoSystemLog;
    result.error = QStringLiteral("%1 is not installed").arg(executable_);
    return result;
  }
  if (!journalDirectory_.isEmpty() && !QDir(journalDirectory_).exists()) {
    result.status = LogReadResult::Status::NoSystemLog;
    result.error = QStringLiteral("journald is not running (%1 is missing)").arg(journalDirectory_);
    return result;
  }

  int pipeFds[2];
  // Close-on-exec keeps both pipe ends out of spawned programs. The copy that dup2 puts on
  // descriptor 1 does not carry the flag, so the tool still has its output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
    result.status = LogReadResult::Status::FailedToStart;
    result.error = errnoText(errno);
    return result;
  }
  Fd readEnd(pipeFds[0]);
  Fd writeEnd(pipeFds[1]);

  const QByteArray programBytes = QFile::encodeName(program);
  // These arrays own the text that argv points into, so they must stay unchanged and alive until
  // the spawn.
  std::vector<QByteArray> argBytes{programBytes};
  for (const QString& arg : arguments(subsystem, window)) argBytes.push_back(arg.toUtf8());
  std::vector<char*> argv;
  for (QByteArray& arg : argBytes) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawnError = ::posix_spawn(&pid, programBytes.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent's copy must be closed before reading; while it is open, the pipe never reports its
  // end.
  writeEnd.reset();
  if (spawnError != 0) {
    result.status = LogReadResult::Status::FailedToStart;
    result.error = errnoText(spawnError);
    return result;
  }

  // Read to the end before waiting, so that a full pipe never stalls the tool.
  char buffer[16384];
  int waitedMs = 0;
  for (;;) {
    pollfd p{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, 1000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) break;
    // Only a full second without output adds to waitedMs, and output does not reset it. The 60th
    // such second kills the tool, and what was read so far is kept.
    if (ready == 0) {
      waitedMs += 1000;
      if (waitedMs >= kToolTimeoutMs) {
        ::kill(pid, SIGKILL);
        break;
      }
      continue;
    }
    const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero means the write end is closed, the normal end; a negative value is a read error. Both
    // keep the output collected so far.
    if (n <= 0) break;
    result.output.append(buffer, n);
  }
  int status = 0;
  // Reaping the child keeps it from staying behind as a zombie, also after the kill above. A
  // signal may interrupt the wait, hence the loop.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return result;
}

}  // namespace sorvane::platform
