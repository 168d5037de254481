/*
 * Starts programs from bundles and hands files or folders to the desktop. Both start methods
 * resolve the bundle to its executable first; one returns the pid at once, the other blocks until
 * the child ends and returns its exit code. Showing a file asks the file manager over the session
 * bus and falls back to opening the containing folder.
 */
#include "Common/LinuxWorkspace.h"

#include "Common/Bundle.h"
#include "Common/XdgOpen.h"

#include "HalvoLog/HalvoLog.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

// POSIX leaves this declaration to the program; posix_spawn() below needs it to pass our
// environment on.
extern char** environ;

namespace halvo {
namespace {

// Gives the child /dev/null as standard input, so it reads end-of-file instead of taking the
// caller's input. The destructor frees the actions, so an instance must not be copied.
struct SpawnAttributes {
  posix_spawn_file_actions_t actions;
  SpawnAttributes() {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  }
  ~SpawnAttributes() { posix_spawn_file_actions_destroy(&actions); }
};

}  // namespace

Workspace& Workspace::standard() {
  // Created on first use and not deleted, so it can still be used while other static objects are
  // being destroyed.
  static auto* const workspace = new LinuxWorkspace;
  return *workspace;
}

HalvoExpected<qint64> LinuxWorkspace::launchApplication(const QString& bundlePath, const QStringList& arguments) {
  const auto program = Bundle(bundlePath).executablePath();
  if (!program) return fail(program.error());
  QProcess process;
  process.setProgram(*program);
  process.setArguments(arguments);
  process.setStandardInputFile(QProcess::nullDevice());
  qint64 pid = 0;
  if (!process.startDetached(&pid)) {
    return fail(HalvoError::initError(HalvoError::kCode, QStringLiteral("Cannot start %1").arg(*program)));
  }
  HLogInfo(QStringLiteral("Started %1 (pid %2)").arg(*program, QString::number(pid)));
  return pid;
}

// A non-zero exit code is a value, not an error; errors are a program that cannot be found,
// started or waited for, or one that a signal ended.
HalvoExpected<int> LinuxWorkspace::openApplicationAndWait(const QString& bundlePath, const QStringList& arguments) {
  const auto program = Bundle(bundlePath).executablePath();
  if (!program) return fail(program.error());
  const QByteArray path = program->toLocal8Bit();
  std::vector<QByteArray> args{path};
  for (const QString& a : arguments) args.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  // argv points into the buffers of args, so args must be complete before this loop and stay
  // unchanged until posix_spawn() returns.
  for (QByteArray& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  SpawnAttributes attributes;
  pid_t pid = 0;
  // The error number is the return value; errno is not the place to look. The path is used as it
  // is, without a search through PATH.
  const int rc = posix_spawn(&pid, path.constData(), &attributes.actions, nullptr, argv.data(), environ);
  if (rc != 0) return fail(HalvoError::posixError(rc, QStringLiteral("posix_spawn ") + *program));
  HLogInfo(QStringLiteral("Started %1 (pid %2), waiting").arg(*program, QString::number(pid)));
  int status = 0;
  // A signal handled in this process can interrupt the wait. Giving up then would leave the child
  // unreaped, so the wait is repeated.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return fail(HalvoError::posixError(errno, QStringLiteral("waitpid ") + *program));
  }
  // WEXITSTATUS is valid only after a normal exit, so death by signal must be sorted out first.
  if (WIFSIGNALED(status)) {
    return fail(HalvoError::initError(HalvoError::kCode,
                                      QStringLiteral("%1 ended by signal %2").arg(*program, QString::number(WTERMSIG(status)))));
  }
  return WEXITSTATUS(status);
}

HalvoExpected<void> LinuxWorkspace::openFile(const QString& path) {
  if (auto opened = xdgOpen(QFileInfo(path).absoluteFilePath()); !opened) return fail(std::move(opened).error());
  return {};
}

HalvoExpected<void> LinuxWorkspace::showInFileBrowser(const QString& path) {
  const QFileInfo info(path);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QString::fromUtf8(QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded())} << QString();
    const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
    // Anything but a proper reply, a timeout after 5000 ms included, leads to the fallback.
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    HLogInfo(QStringLiteral("No file manager on the session bus (%1); opening the folder").arg(reply.errorName()));
  }
  // absolutePath() is the containing folder: "/tmp" for "/tmp/a.txt".
  if (auto opened = xdgOpen(info.absolutePath()); !opened) return fail(std::move(opened).error());
  return {};
}

}  // namespace halvo
