/*
 * Formats each record and writes its line under one lock, so replacing the formatter waits for a
 * line in progress.
 */
#include "HalvoLog/LogSink.h"

namespace halvo {

void LogSink::setLogFormatter(std::unique_ptr<LogFormatter> formatter) {
  std::lock_guard lock(mutex_);
  formatter_ = std::move(formatter);
}

void LogSink::logMessage(const LogMessage& message) {
  std::lock_guard lock(mutex_);
  writeLine(message, formatter_ ? formatter_->formatLogMessage(message) : message.message);
}

}  // namespace halvo
