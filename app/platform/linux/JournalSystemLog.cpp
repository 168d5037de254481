/*
 * Sends log entries to the systemd journal and, when that is switched off, absent or refuses the
 * entry, writes a text line to a fallback descriptor. write() makes that choice anew for each
 * entry, so logging moves to the journal once its socket appears. Only the fallback path takes the
 * mutex.
 */
#include "platform/linux/JournalSystemLog.h"

#include <QDateTime>

#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>

namespace sorvane::platform {

SystemLog& SystemLog::standard() {
  // Never destroyed: static objects may still log while the process exits.
  static JournalSystemLog* const log = new JournalSystemLog;
  return *log;
}

JournalSystemLog::JournalSystemLog(QByteArray identifier, bool useJournal, int fallbackFd, QByteArray journalSocket)
    : identifier_(std::move(identifier)),
      useJournal_(useJournal),
      fallbackFd_(fallbackFd),
      journalSocket_(std::move(journalSocket)) {}

// These are syslog priorities, where a lower number is more severe: 5 is notice, 3 error and 2
// critical. JournalLogExportReader asks for info and above, so Debug entries (7) are not in its
// export.
int JournalSystemLog::priority(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return 7;
    case LogLevel::Info: return 6;
    case LogLevel::Default: return 5;
    case LogLevel::Error: return 3;
    case LogLevel::Fault: return 2;
  }
  return 5;
}

QByteArray JournalSystemLog::fallbackLine(LogLevel level, const QString& subsystem, const QString& category,
                                          const QString& message) {
  // Indexed by the level's numeric value, so the letters must stay in the order of LogLevel.
  static constexpr char kLetters[] = {'D', 'I', 'N', 'E', 'F'};
  QByteArray line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toUtf8();
  line += ' ';
  line += kLetters[static_cast<int>(level)];
  line += " [";
  line += subsystem.toUtf8();
  line += ':';
  line += category.toUtf8();
  line += "] ";
  line += message.toUtf8();
  line += '\n';
  return line;
}

void JournalSystemLog::write(LogLevel level, const QString& subsystem, const QString& category,
                             const QString& message) {
  // libsystemd drops entries silently (and reports success) when journald's socket is missing.
  if (useJournal_ && ::access(journalSocket_.constData(), F_OK) == 0) {
    const QByteArray text = message.toUtf8();
    const QByteArray sub = subsystem.toUtf8();
    const QByteArray cat = category.toUtf8();
    const int rc = sd_journal_send("MESSAGE=%s", text.constData(), "PRIORITY=%d", priority(level), "SUBSYSTEM=%s",
                                   sub.constData(), "CATEGORY=%s", cat.constData(), "SYSLOG_IDENTIFIER=%s",
                                   identifier_.constData(), nullptr);
    // A negative result means the journal did not take the entry, so it goes on to the fallback
    // instead of being lost.
    if (rc >= 0) return;
  }
  const QByteArray line = fallbackLine(level, subsystem, category, message);
  // One line may need several write() calls; the lock keeps lines from different threads from
  // mixing.
  std::lock_guard lock(fallbackMutex_);
  const char* p = line.constData();
  qsizetype left = line.size();
  while (left > 0) {
    const ssize_t n = ::write(fallbackFd_, p, static_cast<size_t>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // nowhere else to report it
    // A write may be partial: if 60 of 100 bytes go out, the next pass sends the remaining 40.
    p += n;
    left -= n;
  }
}

}  // namespace sorvane::platform
