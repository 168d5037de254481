#pragma once
// Reads the application's recent system-log messages back for the log export.
//
// Thread-safety: an implementation may be used from one thread at a time. read() blocks until the log tool has
// ended; it never throws.

#include <QByteArray>
#include <QString>

#include <chrono>

namespace sorvane::platform {

struct LogReadResult {
  enum class Status {
    Read,          // `output` holds the tool's standard output (possibly empty)
    NoSystemLog,   // this machine keeps no system log to read; `error` says why
    FailedToStart  // the log tool exists but could not be started; `error` describes the failure
  };
  Status status = Status::Read;
  QByteArray output;
  QString error;
};

class LogExportReader {
 public:
  virtual ~LogExportReader() = default;

  // Messages of every category of `subsystem` from the last `window`, info level and above (no debug), one line
  // each, oldest first.
  virtual LogReadResult read(const QString& subsystem, std::chrono::minutes window) = 0;
};

}  // namespace sorvane::platform
