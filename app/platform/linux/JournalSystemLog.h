#pragma once
// SystemLog over journald: each message is one journal entry with MESSAGE, PRIORITY, SUBSYSTEM, CATEGORY and
// SYSLOG_IDENTIFIER fields. When the journal cannot take the entry (no journald socket on this machine, send
// failed) the message goes to the fallback descriptor (standard error) as one line:
//   "2026-12-17 10:58:01.123 E [com.sorvane-dictation:JSONFileStore] message"
//
// Thread-safety: write() from any thread; fallback lines are written whole with a single write(2).

#include "platform/SystemLog.h"

#include <QByteArray>

#include <mutex>

namespace sorvane::platform {

class JournalSystemLog final : public SystemLog {
 public:
  static constexpr const char* kJournalSocket = "/run/systemd/journal/socket";

  // `identifier` is the SYSLOG_IDENTIFIER field; `useJournal` false sends everything to `fallbackFd`.
  // `journalSocket`: checked before each send, because libsystemd reports success when journald is absent.
  explicit JournalSystemLog(QByteArray identifier = "sorvane", bool useJournal = true, int fallbackFd = 2,
                            QByteArray journalSocket = kJournalSocket);

  void write(LogLevel level, const QString& subsystem, const QString& category, const QString& message) override;

  // The syslog priority journald stores for a level (debug 7, info 6, default 5, error 3, fault 2).
  static int priority(LogLevel level);
  // The fallback line for one message, newline included.
  static QByteArray fallbackLine(LogLevel level, const QString& subsystem, const QString& category,
                                 const QString& message);

 private:
  QByteArray identifier_;
  bool useJournal_;
  int fallbackFd_;
  QByteArray journalSocket_;
  std::mutex fallbackMutex_;
};

}  // namespace sorvane::platform
