#pragma once
// The sink that writes to the system log (journald through the application's JournalSystemLog, standard error
// when journald is absent). SYSLOG_IDENTIFIER is the program's name; PRIORITY follows the flag: error 3, info 6,
// debug and verbose 7. The system log knows no warning level, so warnings are written at notice (5).
//
// writeDirect() is the path for messages that go straight to the system log, outside the level mask: written
// synchronously on the caller's thread, without the line formatter.
//
// Thread-safety: every operation from any thread.

#include "HalvoLog/LogSink.h"

#include "platform/SystemLog.h"

#include <memory>
#include <mutex>

namespace halvo {

class SystemLogSink final : public LogSink {
 public:
  static inline const QString kSubsystem = QStringLiteral("com.tarnwick.halvo");
  static inline const QString kStatementCategory = QStringLiteral("statement");
  static inline const QString kDirectCategory = QStringLiteral("direct");

  // The process-wide sink; created on first use over a JournalSystemLog named after the program.
  static std::shared_ptr<SystemLogSink> sharedInstance();

  explicit SystemLogSink(std::shared_ptr<sorvane::platform::SystemLog> log);

  // Replaces the log written to (tests, benchmarks).
  void setSystemLog(std::shared_ptr<sorvane::platform::SystemLog> log);

  void writeDirect(const QString& message);

  static sorvane::platform::LogLevel levelFor(int32_t flag);

 protected:
  void writeLine(const LogMessage& message, const QString& line) override;

 private:
  std::shared_ptr<sorvane::platform::SystemLog> log() const;

  mutable std::mutex logMutex_;
  std::shared_ptr<sorvane::platform::SystemLog> log_;
};

}  // namespace halvo
