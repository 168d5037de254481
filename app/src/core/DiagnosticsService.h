#pragma once
// Crash records and log export.
//
// installCrashHandler() records a crash in "crash.log" (see CrashRecordWriter) when the process dies from an
// uncaught C++ exception (std::terminate with an exception in flight; kind "NSException", detail
// "<type>: <what()>" or "<type>: -") or from SIGILL, SIGABRT, SIGFPE, SIGSEGV, SIGBUS or SIGTRAP (kind
// "signal <n>", detail "-"). The signal handlers run on an alternate stack, so a stack overflow of the installing
// thread is recorded too (the application's other threads each make their own with platform::ThreadSignalStack),
// and use only async-signal-safe calls: the path and version are prepared at install time.
// After recording, the signal's default action is restored and the signal raised again, so the process ends as
// it would have.
//
// exportLogs() writes a text file: "# <version>", "# exported: <UTC ISO 8601>", then "## crash records" with the
// crash file when it is non-empty UTF-8, then "## log (last 30m)" with the system log's messages of the last
// 30 minutes (or "(no entries)" when they are not UTF-8, or a note that the machine keeps no system log).
//
// Thread-safety: installCrashHandler() once, on the main thread, and the instance must then live until the
// process ends (shared() does). The asynchronous exportLogs() reads the log on a worker thread and does
// everything else on the context object's thread; the destructor waits for that worker, and the reader must
// outlive the service. The blocking overload
// runs wholly on the calling thread. One export at a time per instance.

#include "src/core/Clock.h"
#include "src/core/CrashRecordWriter.h"

#include "platform/LogExportReader.h"
#include "platform/Logger.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace sorvane {

class DiagnosticsService {
 public:
  static constexpr std::chrono::minutes kExportWindow{30};
  static inline const QString kCrashFileName = QStringLiteral("crash.log");
  static inline const QString kNoSystemLogText = QStringLiteral("(no system log available: %1)");

  // `folder`: where crash.log lives. `reader` and `clock` must outlive the service.
  DiagnosticsService(QString folder, QString versionString, platform::LogExportReader& reader,
                     const Clock& clock = Clock::system(),
                     platform::Logger logger = platform::Logger(QStringLiteral("Diagnostics")));
  ~DiagnosticsService();

  // The process-wide instance over the application's folder, version string and journald. Created on first use.
  static DiagnosticsService& shared();

  void installCrashHandler();

  // True when the file was written; false when the log tool could not be started or the file not written.
  // Blocks until the log tool has ended.
  bool exportLogs(const QString& destination);
  // The same without blocking: the log is read on a worker thread, then the file is written and `done` called
  // with the result on `context`'s thread (its event loop must run). Nothing is called once `context` is gone.
  void exportLogs(const QString& destination, QObject* context, std::function<void(bool)> done);

  // Builds one record (at most 30 stack lines) at the current time and rewrites the crash file.
  void appendCrashRecord(const QString& kind, const QString& detail, const QStringList& stack);

  QString crashFilePath() const;

  // The process-wide handlers (installed by installCrashHandler()).
  static void handleSignal(int signalNumber);
  static void handleUncaughtException();

 private:
  bool finishExport(const QString& destination, const platform::LogReadResult& log);

  QString folder_;
  QString versionString_;
  platform::LogExportReader& reader_;
  const Clock& clock_;
  platform::Logger logger_;
  std::unique_ptr<CrashRecordWriter> writer_;
  std::thread exportWorker_;  // joined before the next export starts and when the service goes
};

}  // namespace sorvane
