#include "src/core/UsageDashboardService.h"

#include "src/core/UnicodeText.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace sorvane {

namespace {

// The entries of a count map, in key order.
std::vector<AppUsage> appsOf(const QMap<QString, int64_t>& byApp) {
  std::vector<AppUsage> apps;
  apps.reserve(byApp.size());
  for (auto it = byApp.cbegin(); it != byApp.cend(); ++it) apps.push_back({it.key(), it.value()});
  return apps;
}

// Puts the `count` first entries by characters (most first; equal counts by name ascending) at the front, in
// that order.
void rank(std::vector<AppUsage>& apps, size_t count) {
  const auto middle = apps.begin() + static_cast<std::ptrdiff_t>(std::min(count, apps.size()));
  std::partial_sort(apps.begin(), middle, apps.end(), [](const AppUsage& a, const AppUsage& b) {
    if (a.characters != b.characters) return a.characters > b.characters;
    return text::compareCanonical(a.appName, b.appName) < 0;
  });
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
  // The days come from the clock alone: read before the lock, which then covers only the figures.
  const DayKeys days = currentDayKeys();
  const QString today = days.dayKey(clock_.now());
  const QString yesterday = days.offset(today, -1);
  const QString cutoff = days.offset(today, -(kDaysKept - 1));
  LocalUsageStats figures;  // shares the maps' data with stats_ (it detaches, should another record come first)
  uint64_t version = 0;
  {
    std::lock_guard lock(mutex_);
    stats_.totalCharacters = addSaturating(stats_.totalCharacters, characters);
    stats_.totalAudioDurationMs = addSaturating(stats_.totalAudioDurationMs, std::max<qint64>(audioDurationMs, 0));
    stats_.totalSessions = addSaturating(stats_.totalSessions, 1);

    if (appName && !appName->isEmpty()) {
      stats_.charactersByApp[*appName] = addSaturating(stats_.charactersByApp.value(*appName, 0), characters);
    }
    if (stats_.charactersByApp.size() > kMaxApps) {
      std::vector<AppUsage> ranked = appsOf(stats_.charactersByApp);
      rank(ranked, kMaxApps);
      QMap<QString, int64_t> kept;
      for (int i = 0; i < kMaxApps; ++i) kept.insert(ranked[i].appName, ranked[i].characters);
      stats_.charactersByApp = std::move(kept);
    }

    stats_.dailyCharacters[today] = addSaturating(stats_.dailyCharacters.value(today, 0), characters);
    // Once per day: until today changes, the only key added since the last pass is today's, which is kept, so a
    // second pass would remove nothing (and checking each key's date in the time zone is most of a record's cost).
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
      if (stats_.lastUsageDate == yesterday) {
        stats_.currentStreakDays = addSaturating(stats_.currentStreakDays, 1);
      } else {
        stats_.currentStreakDays = 1;
      }
      stats_.lastUsageDate = today;
    }

    figures = stats_;
    version = ++recordCount_;
  }
  // Encoded outside the lock; of the records that encode at the same time, only the newest figures go to the writer.
  QByteArray bytes = figures.toCompactJson();
  {
    std::lock_guard lock(postMutex_);
    if (version > postedVersion_) {
      postedVersion_ = version;
      writer_.post(std::move(bytes));
    }
  }
  logger_.debug("Usage recorded: %lld chars, %lldms", {characters, audioDurationMs});
}

LocalUsageSnapshot UsageDashboardService::snapshot() const {
  // The days before the lock, the figures copied under it, the rest computed after it.
  const DayKeys days = currentDayKeys();
  const QString today = days.dayKey(clock_.now());
  const QString yesterday = days.offset(today, -1);
  const std::optional<QString> monday = days.mondayKey(today);
  QStringList week;
  for (int i = 0; i < 7; ++i) week.append(monday ? days.offset(*monday, i) : QString());

  int64_t totalCharacters = 0, totalAudioDurationMs = 0, totalSessions = 0, streakDays = 0;
  QString lastUsageDate;
  std::vector<AppUsage> apps;
  LocalUsageSnapshot s;
  {
    std::lock_guard lock(mutex_);
    totalCharacters = stats_.totalCharacters;
    totalAudioDurationMs = stats_.totalAudioDurationMs;
    totalSessions = stats_.totalSessions;
    streakDays = stats_.currentStreakDays;
    lastUsageDate = stats_.lastUsageDate;
    apps = appsOf(stats_.charactersByApp);
    for (const QString& key : week) s.thisWeek.append({key, key.isEmpty() ? 0 : stats_.dailyCharacters.value(key, 0)});
  }

  s.totalCharacters = totalCharacters;
  if (totalAudioDurationMs >= 1) {
    s.averageCpm = static_cast<double>(totalCharacters) / (static_cast<double>(totalAudioDurationMs) / 60000.0);
  }
  if (totalCharacters >= 1) {
    const double typing = (static_cast<double>(totalCharacters) / 60.0) * 60.0;
    const double speaking = static_cast<double>(std::max<int64_t>(totalAudioDurationMs, 0)) / 1000.0;
    s.savedTimeSeconds = std::max(typing - speaking, 0.0);
  }
  if (!lastUsageDate.isEmpty() && (lastUsageDate == today || lastUsageDate == yesterday)) s.streakDays = streakDays;
  if (totalSessions >= 1) {
    s.averageCharsPerSession = static_cast<double>(totalCharacters) / static_cast<double>(totalSessions);
  }
  rank(apps, kTopApps);
  for (size_t i = 0; i < apps.size() && i < static_cast<size_t>(kTopApps); ++i) s.topApps.append(apps[i]);
  return s;
}

LocalUsageStats UsageDashboardService::stats() const {
  std::lock_guard lock(mutex_);
  return stats_;
}

}  // namespace sorvane
