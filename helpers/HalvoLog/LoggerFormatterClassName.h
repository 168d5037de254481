#pragma once
// The suite's line format:
//   "2025/01/31 09:05:07:042 [DEBUG] [main] [HalvoCommon.cpp:37 HalvoCommon::saveFile] START"
// time stamp in local time ("yyyy/MM/dd HH:mm:ss:SSS", colon before the milliseconds), level name of the flag
// ("ERROR", "WARN", "INFO", "DEBUG", "VERBOSE", otherwise "UNKNOWN"), queue label, last path component of the source
// file, line number, "Class::method", message text (never interpreted as a format).
//
// Thread-safety: one instance per sink; not for concurrent use (the date formatter caches the last second).

#include "HalvoLog/LogFormatter.h"

#include <QByteArray>

#include <cstdint>

namespace halvo {

// Local-time "yyyy/MM/dd HH:mm:ss:SSS" of a millisecond time stamp. Caches the text of the last whole second.
class LogDateFormatter {
 public:
  QByteArray format(int64_t timestampMs);

 private:
  int64_t cachedSecond_ = INT64_MIN;
  QByteArray cachedPrefix_;  // "yyyy/MM/dd HH:mm:ss:"
};

class LoggerFormatterClassName final : public LogFormatter {
 public:
  QString formatLogMessage(const LogMessage& message) override;

  static const char* levelName(int32_t flag);

 private:
  LogDateFormatter threadUnsafeDateFormatter;
};

}  // namespace halvo
