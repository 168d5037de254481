#pragma once
// Set-up of the helper suite's logging: the level mask, the level names and the sinks with the suite's line format.
//
// Every program of the suite calls HalvoLogger::setup() first thing; libraries may call it again later (from any
// thread). setup() registers the shared system-log sink (once, however often it runs) with a fresh
// LoggerFormatterClassName, then reads the key "level" of the read-only settings suite "com.tarnwick.tklog"
// ($XDG_CONFIG_HOME/com.tarnwick.tklog/defaults.json, the FileUserDefaults format, e.g.
// {"level": {"type": "string", "value": "DEBUG"}}):
//   absent             the mask keeps its value (3 at start-up)
//   one of the names   "ERROR" 1, "WARN" 3, "INFO" 7, "DEBUG" 15, "VERBOSE" 31, "OFF" 0 (exact, upper case)
//   anything else      0: every statement is dropped
//
// Statements are issued through the macros in HalvoLog.h; messages that go straight to the system log, outside
// the mask, through writeToSystemLog().

#include "HalvoLog/LogFlag.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace halvo {

class HalvoLogger {
 public:
  static inline const QString kLevelSuite = QStringLiteral("com.tarnwick.tklog");
  static inline const QString kLevelKey = QStringLiteral("level");

  static void setup();
  // Gives the shared system-log sink a new formatter and registers it. `level` is not used: statements are
  // filtered by the mask alone.
  static void setupAppleSystemLogger(uint64_t level);
  // The same with the shared console (standard error) sink.
  static void setupConcoleLogger(uint64_t level);

  // Level name to mask; built on first use, then constant.
  static const QHash<QString, int32_t>& logLevelMap();
  // The mask for a level name; 0 for an unknown name or a value that is not a text.
  static int32_t formatLogLevelToInt(const QVariant& value);

  // The file of the level suite: $XDG_CONFIG_HOME/com.tarnwick.tklog/defaults.json ($HOME/.config when
  // XDG_CONFIG_HOME is unset or relative).
  static QString levelSuitePath();

  // Queues one statement; callers use the macros, which test the mask first.
  static void log(int32_t flag, const char* file, unsigned line, const char* function, QString message);

  // Writes a message straight to the system log, synchronously, whatever the mask.
  static void writeToSystemLog(const QString& message);

  // Waits until every queued statement has been written.
  static void flush();
};

}  // namespace halvo
