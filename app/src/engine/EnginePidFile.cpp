/*
 * Identifies a process by pid, start time and executable together, and keeps that identity in a
 * one-line file. recordOf reads the three from procfs, write stores them, read parses them back,
 * and stillRunning takes a fresh record of the same pid and compares it with the stored one. The
 * file is replaced by a rename, so a reader finds either the old line or the new one, not a
 * half-written one.
 */
#include "src/engine/EnginePidFile.h"

#include <QFile>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sorvane::engine {

std::optional<unsigned long long> processStartTime(pid_t pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = stat.readAll();
  // The name (field 2) may hold spaces and parentheses: the fields after it start at the last ')'.
  const qsizetype close = text.lastIndexOf(')');
  if (close < 0) return std::nullopt;
  // Skips the parenthesis and the space after it: in "42 (a) b) S 1" the last ')' is at index 8,
  // so the fields start at index 10 with "S".
  const QList<QByteArray> fields = text.mid(close + 2).split(' ');
  // fields[0] is field 3 (state), so field 22 is fields[19].
  if (fields.size() < 20) return std::nullopt;
  bool ok = false;
  const unsigned long long ticks = fields[19].toULongLong(&ok);
  return ok ? std::optional(ticks) : std::nullopt;
}

std::optional<QString> processExecutable(pid_t pid) {
  char buffer[4096];
  const QByteArray link = QByteArray("/proc/") + QByteArray::number(pid) + "/exe";
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
  // readlink cuts a long target without an error, so a full buffer may hold only part of the path
  // and gives no value.
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return std::nullopt;
  return QFile::decodeName(QByteArray(buffer, static_cast<qsizetype>(n)));
}

std::optional<EngineRecord> recordOf(pid_t pid) {
  const auto start = processStartTime(pid);
  const auto exe = processExecutable(pid);
  if (!start || !exe) return std::nullopt;
  return EngineRecord{pid, *start, *exe};
}

EngineResult<void> EnginePidFile::write(const EngineRecord& record) const {
  const QByteArray path = QFile::encodeName(path_);
  // In the same folder as the target, because rename cannot cross file systems.
  const QByteArray temporary = path + ".new";
  ::unlink(temporary.constData());
  // O_EXCL refuses any entry that appears at this name after the unlink, a link included.
  const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return engineFailure(platform::PlatformError::fromErrno(errno, QStringLiteral("open ") + path_));
  const QByteArray line = QByteArray::number(record.pid) + ' ' + QByteArray::number(record.startTime) + ' ' +
                          QFile::encodeName(record.executable) + '\n';
  const bool written = ::write(fd, line.constData(), static_cast<size_t>(line.size())) == line.size();
  // Saved here because close may change errno.
  const int writeErrno = errno;
  ::close(fd);
  if (!written || ::rename(temporary.constData(), path.constData()) != 0) {
    // When the write succeeded, the failure is the rename's and errno still holds its cause.
    const int e = written ? errno : writeErrno;
    ::unlink(temporary.constData());
    return engineFailure(platform::PlatformError::fromErrno(e, QStringLiteral("write ") + path_));
  }
  return {};
}

std::optional<EngineRecord> EnginePidFile::read() const {
  const int fd = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  char buffer[4200];
  ssize_t n = -1;
  // Only a regular file of ours, written 0600, is trusted.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0)
    n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  QByteArray text(buffer, static_cast<qsizetype>(n));
  // The newline ends a complete record; a line cut off by the buffer's size is refused here.
  if (!text.endsWith('\n')) return std::nullopt;
  text.chop(1);
  const qsizetype first = text.indexOf(' ');
  const qsizetype second = first < 0 ? -1 : text.indexOf(' ', first + 1);
  if (second < 0) return std::nullopt;
  bool pidOk = false;
  bool startOk = false;
  EngineRecord record;
  record.pid = static_cast<pid_t>(text.left(first).toInt(&pidOk));
  record.startTime = text.mid(first + 1, second - first - 1).toULongLong(&startOk);
  // The path is all that follows the second space, so it may hold spaces itself: "812 9000 /opt/a
  // b" gives "/opt/a b".
  record.executable = QFile::decodeName(text.mid(second + 1));
  // Pid 1 is init, and kill() takes 0 and negative values as groups of processes, so none of these
  // may come out of the file.
  if (!pidOk || !startOk || record.pid <= 1 || record.executable.isEmpty()) return std::nullopt;
  return record;
}

void EnginePidFile::remove() const { ::unlink(QFile::encodeName(path_).constData()); }

bool EnginePidFile::stillRunning(const EngineRecord& record) {
  const auto now = recordOf(record.pid);
  return now && *now == record;
}

}  // namespace sorvane::engine
