#pragma once
// The user's own dictation statistics, kept on the machine in one JSON file (usage-stats.json): totals,
// characters per application (at most 50) and per day (the last 56 days), and a streak of consecutive days.
// snapshot() computes the figures of the Usage tab from them.
//
// Days are day keys (see DayKeys) in the clock's calendar and time zone at the moment of each call.
// Totals saturate at the 64-bit limits instead of wrapping.
//
// Thread-safety: record() and snapshot() may be called from any thread; they serialise on an internal lock and
// work in memory. Each holds it only for the part that must see the figures whole: both read the clock and work out
// the day keys before it; record() updates the figures under it and encodes them after it, snapshot() copies what it
// needs under it and ranks after it. record() hands the file write to a writer thread and returns without waiting
// for the disk; the newest figures win, even when records on several threads finish encoding out of order. flush()
// waits for the write, and the destructor flushes. Not re-entrant.

#include "src/core/BackgroundFileWriter.h"
#include "src/core/Clock.h"
#include "src/core/DayKeys.h"
#include "src/core/JSONFileStore.h"
#include "src/core/Types.h"

#include "platform/Logger.h"

#include <QString>

#include <mutex>
#include <optional>

namespace sorvane {

class UsageDashboardService {
 public:
  static constexpr int kMaxApps = 50;
  static constexpr int kDaysKept = 56;  // today and the 55 days before it
  static constexpr int kTopApps = 3;

  // Loads the statistics from `filePath` on the calling thread; a missing, unreadable or undecodable file gives
  // the defaults (an undecodable one is quarantined by the store). `clock` must outlive the service.
  explicit UsageDashboardService(QString filePath, const Clock& clock = Clock::system(),
                                 JSONFileStore store = JSONFileStore(),
                                 platform::Logger logger = platform::Logger(QStringLiteral("UsageDashboardService")));

  // Counts one dictation. `characters` of 0 or less changes nothing; a negative duration counts as 0 ms.
  // `appName` empty or absent counts no application.
  void record(qint64 characters, qint64 audioDurationMs, const std::optional<QString>& appName);

  LocalUsageSnapshot snapshot() const;

  // Waits until the figures of every record() so far are on disk (or their write has failed and been logged).
  void flush();

  // The statistics as they stand (for inspection).
  LocalUsageStats stats() const;

  // Day-key operations in the clock's current calendar and time zone.
  QString dayKey(const QDateTime& instant) const;
  std::optional<QDateTime> date(const QString& dayKey) const;
  QString dayKey(const QString& dayKey, qint64 offsetBy) const;
  std::optional<QString> mondayKey(const QString& dayKey) const;

 private:
  DayKeys currentDayKeys() const;

  platform::Logger logger_;
  QString filePath_;
  const Clock& clock_;
  JSONFileStore store_;
  mutable std::mutex mutex_;
  LocalUsageStats stats_;
  QString prunedOnDay_;  // the day whose record last removed old and unreadable days; under mutex_
  uint64_t recordCount_ = 0;  // the records so far; under mutex_
  std::mutex postMutex_;
  uint64_t postedVersion_ = 0;  // the record whose figures were last posted to writer_; under postMutex_
  BackgroundFileWriter writer_;  // last member: its thread stops before the members it uses go
};

}  // namespace sorvane
