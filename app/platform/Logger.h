#pragma once
// A component's logger: the application's log subsystem plus one category, writing to a SystemLog.
//
// Messages use the unified-log format directives so that every message text stands as written elsewhere:
//   "%{public}s"  the argument as text
//   "%{private}s" and a bare "%s" or "%@"   written as "<private>" (dynamic text is private by default)
//   "%d", "%ld", "%lld", "%u", "%f", …       the argument as text (scalars are public by default)
//   "%{private}d" …                          "<private>"
//   "%%"                                     a percent sign
// Each directive takes the next argument; a missing argument is written as "<missing>", surplus ones are ignored.
//
// Thread-safety: a Logger is an immutable value; its methods may be called from any thread.

#include "platform/SystemLog.h"

#include <QString>

#include <optional>

#include <cstdint>
#include <initializer_list>

namespace sorvane::platform {

// One argument of a log message, already turned into text.
class LogArg {
 public:
  LogArg(const QString& text) : text_(text) {}
  LogArg(const char* text) : text_(QString::fromUtf8(text)) {}
  LogArg(int value) : text_(QString::number(value)) {}
  LogArg(long value) : text_(QString::number(value)) {}
  LogArg(long long value) : text_(QString::number(value)) {}
  LogArg(unsigned value) : text_(QString::number(value)) {}
  LogArg(unsigned long value) : text_(QString::number(value)) {}
  LogArg(unsigned long long value) : text_(QString::number(value)) {}
  LogArg(double value) : text_(QString::number(value)), number_(value) {}

  const QString& text() const { return text_; }
  // The value of a floating-point argument, which a %f (%e, %g) directive prints as printf does.
  const std::optional<double>& number() const { return number_; }

 private:
  QString text_;
  std::optional<double> number_;
};

class Logger {
 public:
  static inline const QString kSubsystem = QStringLiteral("com.sorvane-dictation");

  // `log` must outlive the logger; the default is the platform's process-wide log.
  explicit Logger(QString category, SystemLog& log = SystemLog::standard());

  void debug(const char* format, std::initializer_list<LogArg> args = {}) const;
  void info(const char* format, std::initializer_list<LogArg> args = {}) const;
  void notice(const char* format, std::initializer_list<LogArg> args = {}) const;
  void error(const char* format, std::initializer_list<LogArg> args = {}) const;
  void fault(const char* format, std::initializer_list<LogArg> args = {}) const;

  const QString& category() const { return category_; }

  // The message text as it is written: directives replaced as described above.
  static QString format(const char* format, std::initializer_list<LogArg> args);

 private:
  void write(LogLevel level, const char* format, std::initializer_list<LogArg> args) const;

  QString category_;
  SystemLog* log_;
};

}  // namespace sorvane::platform
