/*
 * Passes formatted statements and direct messages to a replaceable system log, under separate
 * categories. Both paths take their own reference to the log under a short lock and write after
 * releasing it, so a replacement during a write can't destroy the log in use.
 */
#include "HalvoLog/SystemLogSink.h"

#include "HalvoLog/LogFlag.h"

#include "platform/linux/JournalSystemLog.h"

#include <cerrno>

namespace halvo {

using sorvane::platform::LogLevel;

std::shared_ptr<SystemLogSink> SystemLogSink::sharedInstance() {
  // Never destroyed: statements may still be delivered while the process exits.
  static auto* const sink = new std::shared_ptr<SystemLogSink>(std::make_shared<SystemLogSink>(
      std::make_shared<sorvane::platform::JournalSystemLog>(QByteArray(program_invocation_short_name))));
  return *sink;
}

SystemLogSink::SystemLogSink(std::shared_ptr<sorvane::platform::SystemLog> log) : log_(std::move(log)) {}

void SystemLogSink::setSystemLog(std::shared_ptr<sorvane::platform::SystemLog> log) {
  std::lock_guard lock(logMutex_);
  log_ = std::move(log);
}

std::shared_ptr<sorvane::platform::SystemLog> SystemLogSink::log() const {
  std::lock_guard lock(logMutex_);
  return log_;
}

LogLevel SystemLogSink::levelFor(int32_t flag) {
  switch (flag) {
    case kLogFlagError: return LogLevel::Error;
    case kLogFlagWarning: return LogLevel::Default;
    case kLogFlagInfo: return LogLevel::Info;
    // Debug, verbose and unknown flags, such as a combined 3, end up here.
    default: return LogLevel::Debug;
  }
}

void SystemLogSink::writeLine(const LogMessage& message, const QString& line) {
  // Runs under the base class's lock, which writeDirect() doesn't take. With a null log the line
  // is dropped.
  if (const auto target = log()) target->write(levelFor(message.flag), kSubsystem, kStatementCategory, line);
}

void SystemLogSink::writeDirect(const QString& message) {
  if (const auto target = log()) target->write(LogLevel::Default, kSubsystem, kDirectCategory, message);
}

}  // namespace halvo
