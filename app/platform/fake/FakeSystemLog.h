/*
 * Appends each log call to one list under a mutex, so threads may write while a test reads.
 * Readers get copies, which later writes or clear() do not alter.
 */
#pragma once
// SystemLog that keeps every record in memory, for tests.

#include "platform/SystemLog.h"

#include <QString>
#include <QStringList>

#include <mutex>
#include <vector>

namespace sorvane::platform {

class FakeSystemLog final : public SystemLog {
 public:
  struct Record {
    LogLevel level;
    QString subsystem;
    QString category;
    QString message;
  };

  void write(LogLevel level, const QString& subsystem, const QString& category, const QString& message) override {
    std::lock_guard lock(mutex_);
    records_.push_back({level, subsystem, category, message});
  }

  std::vector<Record> records() const {
    std::lock_guard lock(mutex_);
    return records_;
  }

  // The messages of one level, in order.
  QStringList messages(LogLevel level) const {
    std::lock_guard lock(mutex_);
    QStringList out;
    for (const Record& r : records_) {
      // Matches the level exactly, so asking for one level leaves out more severe records;
      // subsystem and category are ignored.
      if (r.level == level) out << r.message;
    }
    return out;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Record> records_;
};

}  // namespace sorvane::platform
