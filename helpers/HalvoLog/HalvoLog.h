#pragma once
// Logging statements of the helper suite.
//
//   HLogInfo(QStringLiteral("filePath=%1,deletingFlag=%2").arg(path).arg(flag));
//   HLogDebug("START");
//   HLogSystem(QStringLiteral("Error : %1 code : %2").arg(domain).arg(code));   // always, synchronously
//
// A statement tests `ddLogLevel` against its flag before it evaluates its argument, so a suppressed statement costs
// one relaxed load and a branch. An issued statement is stamped and queued on the calling thread and written by the
// delivery thread; the line shows the calling thread's label and "Class::method" of the enclosing function.
// The argument is anything a QString can be built from (a QString, a UTF-8 string literal).

#include "HalvoLog/HalvoLogger.h"
#include "HalvoLog/LogFlag.h"

#define HALVO_LOG_STATEMENT(flag, ...)                                                                   \
  do {                                                                                                   \
    if (::ddLogLevel.load(std::memory_order_relaxed) & (flag)) {                                         \
      ::halvo::HalvoLogger::log((flag), __FILE__, __LINE__, __PRETTY_FUNCTION__, QString(__VA_ARGS__)); \
    }                                                                                                    \
  } while (0)

#define HLogError(...) HALVO_LOG_STATEMENT(::halvo::kLogFlagError, __VA_ARGS__)
#define HLogWarn(...) HALVO_LOG_STATEMENT(::halvo::kLogFlagWarning, __VA_ARGS__)
#define HLogInfo(...) HALVO_LOG_STATEMENT(::halvo::kLogFlagInfo, __VA_ARGS__)
#define HLogDebug(...) HALVO_LOG_STATEMENT(::halvo::kLogFlagDebug, __VA_ARGS__)
#define HLogVerbose(...) HALVO_LOG_STATEMENT(::halvo::kLogFlagVerbose, __VA_ARGS__)

#define HLogSystem(...) ::halvo::HalvoLogger::writeToSystemLog(QString(__VA_ARGS__))
