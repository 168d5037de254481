#pragma once
// A destination of log lines. The delivery thread hands each record to every registered sink; the sink formats it
// with its formatter (the message text alone when it has none) and writes the line.
//
// Thread-safety: logMessage() and setLogFormatter() may be called from any thread; a sink's formatter runs under the
// sink's lock, so it is never used by two threads at once.

#include "HalvoLog/LogFormatter.h"
#include "HalvoLog/LogMessage.h"

#include <memory>
#include <mutex>

namespace halvo {

class LogSink {
 public:
  virtual ~LogSink() = default;

  void setLogFormatter(std::unique_ptr<LogFormatter> formatter);
  void logMessage(const LogMessage& message);

 protected:
  virtual void writeLine(const LogMessage& message, const QString& line) = 0;

 private:
  std::mutex mutex_;
  std::unique_ptr<LogFormatter> formatter_;
};

}  // namespace halvo
