#pragma once
// The display values of the Usage tab, computed from one snapshot of the local statistics: the value texts (numbers
// in the system locale with its grouping), the week's total and each day's bar.
//
//   usagefigures::characterCountText(12345)   // "12,345 characters" in an English locale
//   usagefigures::barHeight(0.01)             // 2: a day with any characters shows a bar
//
// Pure; main thread only because the texts go through the translation tables.

#include "src/core/Types.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace sorvane::usagefigures {

inline constexpr double kBarFrameHeight = 56;
inline constexpr double kMinimumBarHeight = 2;

// The count as a whole number in the system locale, grouping separators included.
QString wholeNumberText(int64_t count);
// "--" when absent; else the number with no fraction digits in the system locale.
QString averageText(std::optional<double> value);
// "--" below 1 day; else "%1 days".
QString streakText(int64_t days);
// "%1 characters" with the count as a whole number.
QString characterCountText(int64_t count);
// "--" when absent; else formatSavedTime.
QString savedTimeText(std::optional<double> seconds);

// The sum of the seven days' characters, stopping at the 64-bit limits (a hand-edited file can hold any counts).
int64_t weekTotal(const QList<DailyUsage>& week);
// The largest day of the week (0 for an empty week).
int64_t busiestDay(const QList<DailyUsage>& week);
// characters / busiest as a double; 0 when the busiest day has no characters.
double heightRatio(int64_t characters, int64_t busiest);
// 0 for a ratio of 0 or less; else 56 times the ratio capped at 1, and at least 2.
double barHeight(double heightRatio);
// The short name of day `index` of the week, Monday first (0) to Sunday (6); empty outside 0 ... 6.
QString weekdayLabel(int index);

}  // namespace sorvane::usagefigures
