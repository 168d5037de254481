#pragma once
// Copies the engine's standard error into the application's log, one entry "engine: <line>" per line. The engine's
// WARN and ERROR lines, and its fatal "Error: …" line (why it could not start: paths and addresses, never dictation),
// are logged public; every other line is private, because it may hold dictated text. The engine is started with
// PARLET_LOG_STYLE=never, so no colour codes hide a line's level. Lines
// that are not valid UTF-8 are dropped, blank lines skipped, and a line split across reads is joined first.
// Runs on the child process's watcher thread; holds its own copy of the logger.

#include "platform/Logger.h"

#include <QByteArray>

namespace sorvane::engine {

class EngineStderrForwarder {
 public:
  explicit EngineStderrForwarder(platform::Logger logger) : logger_(std::move(logger)) {}
  void operator()(const QByteArray& chunk);

  // True for the engine's own "[<time> WARN  <target>] …" and "[<time> ERROR <target>] …" lines, and for its
  // fatal "Error: …" line.
  static bool isWarningOrError(const QString& line);

 private:
  void forwardLine(const QByteArray& line) const;

  platform::Logger logger_;
  QByteArray pending_;
};

}  // namespace sorvane::engine
