#pragma once
// The system log the application writes its messages to: one record per message, tagged with the application's
// log subsystem and the writing component's category.
//
// Thread-safety: write() may be called from any thread at any time after construction. It never throws; a record
// that cannot be delivered is dropped (there is nowhere left to report it).

#include <QString>

namespace sorvane::platform {

enum class LogLevel { Debug, Info, Default, Error, Fault };

class SystemLog {
 public:
  virtual ~SystemLog() = default;

  // `message` is the final text: values that must not reach the log are already replaced by "<private>".
  virtual void write(LogLevel level, const QString& subsystem, const QString& category, const QString& message) = 0;

  // The process-wide log of this platform (journald, or standard error when journald is absent). Created on first
  // use under a thread-safe one-time initialisation; lives until the process ends.
  static SystemLog& standard();
};

}  // namespace sorvane::platform
