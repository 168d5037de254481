/*
 * Connects the logging statements to the dispatcher and its sinks, and holds the process-wide
 * level they test. Setup attaches the system sink, then replaces the default level if the settings
 * file has one. Each issued statement becomes a record filled in on the calling thread and handed
 * to the dispatcher, while direct system messages bypass that queue.
 */
#include "HalvoLog/HalvoLogger.h"

#include "HalvoLog/ConsoleLogSink.h"
#include "HalvoLog/LogDispatcher.h"
#include "HalvoLog/LoggerFormatterClassName.h"
#include "HalvoLog/SystemLogSink.h"
#include "HalvoLog/ThreadLabel.h"

#include "platform/linux/FileUserDefaults.h"

#include <QDir>

std::atomic<int32_t> ddLogLevel{halvo::kLogLevelWarn};

namespace halvo {

void HalvoLogger::setup() {
  setupAppleSystemLogger(UINT64_MAX);
  // Read-only: the store is only asked for a value, so the file is never written.
  const sorvane::platform::FileUserDefaults suite(levelSuitePath(), [](const QString& problem) {
    writeToSystemLog(problem);
  });
  const QVariant level = suite.object(kLevelKey);
  // With no stored value the warning default stays; a stored value that can't be mapped gives 0,
  // which silences the flag-tested statements.
  if (level.isValid()) ddLogLevel.store(formatLogLevelToInt(level), std::memory_order_relaxed);
}

void HalvoLogger::setupAppleSystemLogger(uint64_t) {
  const auto sink = SystemLogSink::sharedInstance();
  sink->setLogFormatter(std::make_unique<LoggerFormatterClassName>());
  LogDispatcher::shared().addSink(sink);
}

void HalvoLogger::setupConcoleLogger(uint64_t) {
  const auto sink = ConsoleLogSink::sharedInstance();
  sink->setLogFormatter(std::make_unique<LoggerFormatterClassName>());
  LogDispatcher::shared().addSink(sink);
}

const QHash<QString, int32_t>& HalvoLogger::logLevelMap() {
  // Cumulative bit masks: each level adds one bit to the one below, so INFO, 7, also passes what
  // WARN, 3, and ERROR, 1, let through.
  static const QHash<QString, int32_t> map{
      {QStringLiteral("ERROR"), 1}, {QStringLiteral("WARN"), 3},     {QStringLiteral("INFO"), 7},
      {QStringLiteral("DEBUG"), 15}, {QStringLiteral("VERBOSE"), 31}, {QStringLiteral("OFF"), 0},
  };
  return map;
}

int32_t HalvoLogger::formatLogLevelToInt(const QVariant& value) {
  // Only exact upper-case names count: a stored number 7 or the text "info" both give 0.
  if (value.typeId() != QMetaType::QString) return 0;
  return logLevelMap().value(value.toString(), 0);
}

QString HalvoLogger::levelSuitePath() {
  QString home = qEnvironmentVariable("XDG_CONFIG_HOME");
  // A relative XDG_CONFIG_HOME is ignored, as the XDG specification asks.
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) home = QDir::homePath() + QStringLiteral("/.config");
  return home + u'/' + kLevelSuite + QStringLiteral("/defaults.json");
}

void HalvoLogger::log(int32_t flag, const char* file, unsigned line, const char* function, QString message) {
  LogDispatcher& dispatcher = LogDispatcher::shared();
  LogMessage record;
  record.flag = flag;
  record.level = ddLogLevel.load(std::memory_order_relaxed);
  record.timestampMs = dispatcher.now();
  // Must be read here, since delivery happens on another thread.
  record.queueLabel = ThreadLabel::current();
  record.file = file;
  record.line = line;
  record.function = function;
  record.message = std::move(message);
  dispatcher.log(std::move(record));
}

void HalvoLogger::writeToSystemLog(const QString& message) {
  SystemLogSink::sharedInstance()->writeDirect(message);
}

void HalvoLogger::flush() {
  LogDispatcher::shared().flush();
}

}  // namespace halvo
