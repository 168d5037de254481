#include "src/core/UsageDashboardService.h"

#include "src/core/UnicodeText.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sorvane {

namespace {

// Entries by characters, most first; equal counts by name ascending.
std::vector<AppUsage> rankedApps(const QMap<QString, int64_t>& byApp) {
  std::vector<AppUsage> apps;
  apps.reserve(byApp.size());
  for (auto it = byApp.cbegin(); it != byApp.cend(); ++it) apps.push_back({it.key(), it.value()});
  std::sort(apps.begin(), apps.end(), [](const AppUsage& a, const AppUsage& b) {
    if (a.characters != b.characters) return a.characters > b.characters;
    return text::compareCanonical(a.appName, b.appName) < 0;
  });
  return apps;
}

}  // namespace

UsageDashboardService::UsageDashboardService(QString filePath, const Clock& clock, JSONFileStore store,
                                             platform::Logger logger)
    : logger_(std::move(logger)),
      filePath_(std::move(filePath)),
      clock_(clock),
      store_(std::move(store)),
      writer_([this](const QByteArray& bytes) { store_.write(bytes, filePath_); }) {
  stats_ = store_.load<LocalUsageStats>(filePath_).value_or(LocalUsageStats{});
}

void UsageDashboardService::flush() { writer_.flush(); }

DayKeys UsageDashboardService::currentDayKeys() const { return DayKeys(clock_.timeZone(), clock_.calendar()); }

QString UsageDashboardService::dayKey(const QDateTime& instant) const { return currentDayKeys().dayKey(instant); }
std::optional<QDateTime> UsageDashboardService::date(const QString& key) const { return currentDayKeys().date(key); }
QString UsageDashboardService::dayKey(const QString& key, qint64 offsetBy) const {
  return currentDayKeys().offset(key, offsetBy);
}
std::optional<QString> UsageDashboardService::mondayKey(const QString& key) const {
  return currentDayKeys().mondayKey(key);
}

void UsageDashboardService::record(qint64 characters, qint64 audioDurationMs, const std::optional<QString>& appName) {
  if (characters <= 0) return;
  {
    std::lock_guard lock(mutex_);
    const DayKeys days = currentDayKeys();
    const QString today = days.dayKey(clock_.now());

    stats_.totalCharacters = addSaturating(stats_.totalCharacters, characters);
    stats_.totalAudioDurationMs = addSaturating(stats_.totalAudioDurationMs, std::max<qint64>(audioDurationMs, 0));
    stats_.totalSessions = addSaturating(stats_.totalSessions, 1);

    if (appName && !appName->isEmpty()) {
      stats_.charactersByApp[*appName] = addSaturating(stats_.charactersByApp.value(*appName, 0), characters);
    }
    if (stats_.charactersByApp.size() > kMaxApps) {
      const std::vector<AppUsage> ranked = rankedApps(stats_.charactersByApp);
      QMap<QString, int64_t> kept;
      for (int i = 0; i < kMaxApps; ++i) kept.insert(ranked[i].appName, ranked[i].characters);
      stats_.charactersByApp = std::move(kept);
    }

    stats_.dailyCharacters[today] = addSaturating(stats_.dailyCharacters.value(today, 0), characters);
    // Once per day: until today changes, the only key added since the last pass is today's, which is kept, so a
    // second pass would remove nothing (and checking each key's date in the time zone is most of a record's cost).
    const QString cutoff = days.offset(today, -(kDaysKept - 1));
    if (!cutoff.isEmpty() && prunedOnDay_ != today) {
      prunedOnDay_ = today;
      for (auto it = stats_.dailyCharacters.begin(); it != stats_.dailyCharacters.end();) {
        if (!days.date(it.key()) || it.key() < cutoff) {
          it = stats_.dailyCharacters.erase(it);
        } else {
          ++it;
        }
      }
    }

    // A last day after today means the clock was set back: keep the streak until the calendar catches up.
    if (stats_.lastUsageDate.isEmpty() || stats_.lastUsageDate < today) {
      if (stats_.lastUsageDate == days.offset(today, -1)) {
        stats_.currentStreakDays = addSaturating(stats_.currentStreakDays, 1);
      } else {
        stats_.currentStreakDays = 1;
      }
      stats_.lastUsageDate = today;
    }

    writer_.post(compactJson(JsonCodec<LocalUsageStats>::encode(stats_)));
  }
  logger_.debug("Usage recorded: %lld chars, %lldms", {characters, audioDurationMs});
}

LocalUsageSnapshot UsageDashboardService::snapshot() const {
  std::lock_guard lock(mutex_);
  const DayKeys days = currentDayKeys();
  const QString today = days.dayKey(clock_.now());
  LocalUsageSnapshot s;
  s.totalCharacters = stats_.totalCharacters;
  if (stats_.totalAudioDurationMs >= 1) {
    s.averageCpm = static_cast<double>(stats_.totalCharacters) / (static_cast<double>(stats_.totalAudioDurationMs) / 60000.0);
  }
  if (stats_.totalCharacters >= 1) {
    const double typing = (static_cast<double>(stats_.totalCharacters) / 60.0) * 60.0;
    const double speaking = static_cast<double>(std::max<int64_t>(stats_.totalAudioDurationMs, 0)) / 1000.0;
    s.savedTimeSeconds = std::max(typing - speaking, 0.0);
  }
  if (!stats_.lastUsageDate.isEmpty() &&
      (stats_.lastUsageDate == today || stats_.lastUsageDate == days.offset(today, -1))) {
    s.streakDays = stats_.currentStreakDays;
  }
  if (stats_.totalSessions >= 1) {
    s.averageCharsPerSession = static_cast<double>(stats_.totalCharacters) / static_cast<double>(stats_.totalSessions);
  }
  const std::vector<AppUsage> ranked = rankedApps(stats_.charactersByApp);
  for (size_t i = 0; i < ranked.size() && i < static_cast<size_t>(kTopApps); ++i) s.topApps.append(ranked[i]);

  const std::optional<QString> monday = days.mondayKey(today);
  for (int i = 0; i < 7; ++i) {
    if (!monday) {
      s.thisWeek.append({QString(), 0});
      continue;
    }
    const QString key = days.offset(*monday, i);
    s.thisWeek.append({key, stats_.dailyCharacters.value(key, 0)});
  }
  return s;
}

LocalUsageStats UsageDashboardService::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace sorvane
