/*
 * Builds one log line per record by appending its parts in a fixed order. The time stamp comes
 * first, from a date formatter that redoes the local-time conversion only when the whole second
 * changes and adds the milliseconds on each call. A null file or function pointer counts as empty
 * text.
 */
#include "HalvoLog/LoggerFormatterClassName.h"

#include "HalvoLog/FunctionName.h"
#include "HalvoLog/LogFlag.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace halvo {

QByteArray LogDateFormatter::format(int64_t timestampMs) {
  // Floor division, so times before 1970 keep a millisecond part in 0..999.
  int64_t second = timestampMs / 1000;
  int64_t millis = timestampMs % 1000;
  // C++ division truncates toward zero: -1 gives second 0 and millis -1, corrected here to second
  // -1 and millis 999.
  if (millis < 0) {
    millis += 1000;
    --second;
  }
  // The initial INT64_MIN can't equal a quotient by 1000, so the first call fills the prefix.
  if (second != cachedSecond_) {
    const time_t t = static_cast<time_t>(second);
    struct tm local {};
    localtime_r(&t, &local);
    char text[48];
    const int n = std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d:", local.tm_year + 1900,
                                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    cachedPrefix_ = QByteArray(text, n);
    cachedSecond_ = second;
  }
  // Three digits with leading zeros, then the terminator that the append below needs: 42 becomes
  // "042".
  char ms[4] = {static_cast<char>('0' + millis / 100), static_cast<char>('0' + millis / 10 % 10),
                static_cast<char>('0' + millis % 10), 0};
  return cachedPrefix_ + ms;
}

const char* LoggerFormatterClassName::levelName(int32_t flag) {
  switch (flag) {
    case kLogFlagError: return "ERROR";
    case kLogFlagWarning: return "WARN";
    case kLogFlagInfo: return "INFO";
    case kLogFlagDebug: return "DEBUG";
    case kLogFlagVerbose: return "VERBOSE";
    default: return "UNKNOWN";
  }
}

QString LoggerFormatterClassName::formatLogMessage(const LogMessage& m) {
  const char* file = m.file ? m.file : "";
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  // Concatenation, not QString::arg(): a "%1" inside the message must stay as written.
  QString line;
  line.reserve(64 + m.message.size());
  line += QLatin1StringView(threadUnsafeDateFormatter.format(m.timestampMs));
  line += u" [";
  line += QLatin1StringView(levelName(m.flag));
  line += u"] [";
  line += QString::fromUtf8(m.queueLabel);
  line += u"] [";
  line += QString::fromUtf8(file);
  line += u':';
  line += QString::number(m.line);
  line += u' ';
  line += FunctionName::shortName(m.function ? m.function : "");
  line += u"] ";
  line += m.message;
  return line;
}

}  // namespace halvo
