/*
 * Turns a printf-like format and its arguments into one text and hands it to the system log.
 * format() scans once from left to right, copying literal runs in blocks and taking one argument
 * per directive. The level methods all go through write(), which formats the text before it calls
 * the log, whatever the level.
 */
#include "platform/Logger.h"

#include <cstring>
#include <string>

namespace sorvane::platform {

namespace {

const QString kPrivate = QStringLiteral("<private>");
const QString kMissing = QStringLiteral("<missing>");

// strchr also finds the terminating NUL, so the scanning loops test for the end of the text first;
// without that they would run past it.
bool isLengthModifier(char c) { return std::strchr("hlqjztL", c) != nullptr; }
bool isFlagOrWidth(char c) { return std::strchr("-+ #0123456789.*'", c) != nullptr; }

}  // namespace

Logger::Logger(QString category, SystemLog& log) : category_(std::move(category)), log_(&log) {}

QString Logger::format(const char* format, std::initializer_list<LogArg> args) {
  QString out;
  const LogArg* next = args.begin();
  const char* p = format;
  const char* literalStart = p;
  auto flushLiteral = [&](const char* end) {
    if (end > literalStart) out += QString::fromUtf8(literalStart, end - literalStart);
  };
  while (*p != '\0') {
    if (*p != '%') {
      ++p;
      continue;
    }
    flushLiteral(p);
    literalStart = p;  // a malformed directive stays in the text as written
    const char* q = p + 1;
    if (*q == '%') {
      out += QLatin1Char('%');
      p = q + 1;
      literalStart = p;
      continue;
    }
    // Privacy annotation, e.g. "{public}" or "{private, mask.hash}".
    enum class Privacy { Unset, Public, Private } privacy = Privacy::Unset;
    if (*q == '{') {
      const char* close = std::strchr(q, '}');
      if (close == nullptr) break;  // malformed: keep the rest as literal text
      const std::string annotation(q + 1, close);
      // Tested first, so an annotation that names both words counts as private.
      if (annotation.find("private") != std::string::npos) {
        privacy = Privacy::Private;
      } else if (annotation.find("public") != std::string::npos) {
        privacy = Privacy::Public;
      }
      q = close + 1;
    }
    const char* flags = q;
    while (*q != '\0' && isFlagOrWidth(*q)) ++q;
    const std::string flagsAndWidth(flags, q);
    while (*q != '\0' && isLengthModifier(*q)) ++q;
    // The format ended inside a directive. For "50%" the "50" is already written and literalStart
    // is at the '%', so the final flush adds "%" and the text stays whole.
    if (*q == '\0') break;
    const char conversion = *q;
    const bool floating = std::strchr("fFeEgG", conversion) != nullptr;
    const bool textual = conversion == 's' || conversion == '@' || conversion == 'S';
    const bool isPrivate = privacy == Privacy::Private || (privacy == Privacy::Unset && textual);
    if (next == args.end()) {
      out += kMissing;
    } else {
      // A floating-point directive is rebuilt without its length modifier, because the value is a
      // double: "%.2lf" with 3.14159 becomes "%.2f" and gives "3.14". A '*' would make asprintf
      // read a width that is not passed, so such a directive uses the argument's plain text.
      if (isPrivate)
        out += kPrivate;
      else if (floating && next->number() && flagsAndWidth.find('*') == std::string::npos)
        out += QString::asprintf(("%" + flagsAndWidth + conversion).c_str(), *next->number());
      else
        out += next->text();
      // A private argument is used up too, which keeps later directives matched to their own
      // arguments.
      ++next;
    }
    p = q + 1;
    literalStart = p;
  }
  flushLiteral(literalStart + std::strlen(literalStart));
  return out;
}

void Logger::write(LogLevel level, const char* format, std::initializer_list<LogArg> args) const {
  log_->write(level, kSubsystem, category_, Logger::format(format, args));
}

void Logger::debug(const char* f, std::initializer_list<LogArg> a) const { write(LogLevel::Debug, f, a); }
void Logger::info(const char* f, std::initializer_list<LogArg> a) const { write(LogLevel::Info, f, a); }
void Logger::notice(const char* f, std::initializer_list<LogArg> a) const { write(LogLevel::Default, f, a); }
void Logger::error(const char* f, std::initializer_list<LogArg> a) const { write(LogLevel::Error, f, a); }
void Logger::fault(const char* f, std::initializer_list<LogArg> a) const { write(LogLevel::Fault, f, a); }

}  // namespace sorvane::platform
