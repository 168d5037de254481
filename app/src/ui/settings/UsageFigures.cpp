/*
 * Turns usage counts into texts and bar heights with functions that keep no state; busiestDay
 * supplies the divisor for heightRatio, and barHeight takes that ratio, so bars are scaled to the
 * week's own maximum.
 */
#include "src/ui/settings/UsageFigures.h"

#include "src/ui/settings/SavedTimeText.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace sorvane::usagefigures {

namespace {

// These free functions have no tr of their own; the context name is part of the lookup, so
// changing it would lose the translations.
QString tr(const char* text) { return QCoreApplication::translate("UsageSettingsView", text); }

const QString kPlaceholder = QStringLiteral("--");

}  // namespace

QString wholeNumberText(int64_t count) { return QLocale::system().toString(static_cast<qlonglong>(count)); }

QString averageText(std::optional<double> value) {
  if (!value) return kPlaceholder;
  return QLocale::system().toString(*value, 'f', 0);
}

QString streakText(int64_t days) {
  if (days < 1) return kPlaceholder;
  //: Usage stat value: streak in days
  return tr("%1 days").arg(days);
}

QString characterCountText(int64_t count) {
  //: Usage stat value: character count
  return tr("%1 characters").arg(wholeNumberText(count));
}

QString savedTimeText(std::optional<double> seconds) {
  if (!seconds) return kPlaceholder;
  return formatSavedTime(*seconds);
}

int64_t weekTotal(const QList<DailyUsage>& week) {
  int64_t total = 0;
  for (const DailyUsage& day : week) total = addSaturating(total, day.characters);
  return total;
}

int64_t busiestDay(const QList<DailyUsage>& week) {
  int64_t busiest = 0;
  // The first day replaces the starting 0, so counts of -5 and -3 give -3, not 0.
  for (int i = 0; i < week.size(); ++i) busiest = i == 0 ? week[i].characters : std::max(busiest, week[i].characters);
  return busiest;
}

double heightRatio(int64_t characters, int64_t busiest) {
  if (busiest == 0) return 0;
  return static_cast<double>(characters) / static_cast<double>(busiest);
}

double barHeight(double ratio) {
  // Written as a negation so that NaN also gives 0. Otherwise 0.5 gives 28, and 0.01 gives 0.56,
  // raised to 2.
  if (!(ratio > 0)) return 0;
  return std::max(kMinimumBarHeight, kBarFrameHeight * std::min(ratio, 1.0));
}

QString weekdayLabel(int index) {
  if (index < 0 || index > 6) return QString();
  return QLocale::system().dayName(index + 1, QLocale::ShortFormat);  // Qt counts Monday as 1
}

}  // namespace sorvane::usagefigures
