/*
 * Turns dates into text keys and back through one pair of helpers, parse() and format(). Keys are
 * parsed before any date arithmetic, so a key that names no real day ends as no value, or as ""
 * from offset(). mondayKey() finds its distance to Monday and leaves the move to offset().
 */
#include "src/core/DayKeys.h"

#include <QStringList>

#include <vector>

namespace sorvane {

namespace {

// A decimal integer with an optional sign and nothing else, within int range.
std::optional<int> parseInteger(const QString& piece) {
  qsizetype i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == QLatin1Char('+') || piece[i] == QLatin1Char('-'))) {
    negative = piece[i] == QLatin1Char('-');
    ++i;
  }
  if (i == piece.size()) return std::nullopt;
  qint64 value = 0;
  for (; i < piece.size(); ++i) {
    const char16_t c = piece[i].unicode();
    if (c < u'0' || c > u'9') return std::nullopt;
    value = value * 10 + (c - u'0');
    // Checking after each digit keeps value far below the qint64 limit, however long the piece is.
    if (value > 2147483647LL) return std::nullopt;
  }
  return static_cast<int>(negative ? -value : value);
}

}  // namespace

// An invalid date gives "0000-00-00".
QString DayKeys::format(const QDate& date) const {
  const int year = date.isValid() ? date.year(calendar_) : 0;
  const int month = date.isValid() ? date.month(calendar_) : 0;
  const int day = date.isValid() ? date.day(calendar_) : 0;
  return QString::asprintf("%04d-%02d-%02d", year, month, day);
}

QString DayKeys::dayKey(const QDateTime& instant) const { return format(instant.toTimeZone(timeZone_).date()); }

// "2024--03-x-05" splits into 2024, 03, x and 05; x is skipped, and the rest forms 5 March 2024.
std::optional<QDate> DayKeys::parse(const QString& dayKey) const {
  std::vector<int> numbers;
  for (const QString& piece : dayKey.split(QLatin1Char('-'), Qt::SkipEmptyParts)) {
    if (const std::optional<int> n = parseInteger(piece)) numbers.push_back(*n);
  }
  if (numbers.size() != 3) return std::nullopt;
  const QDate date(numbers[0], numbers[1], numbers[2], calendar_);
  if (!date.isValid()) return std::nullopt;
  return date;
}

std::optional<QDateTime> DayKeys::date(const QString& dayKey) const {
  const std::optional<QDate> day = parse(dayKey);
  if (!day) return std::nullopt;
  // Where a clock change skips midnight, this is the first moment that exists on that day.
  const QDateTime start = day->startOfDay(timeZone_);
  if (!start.isValid()) return std::nullopt;
  return start;
}

QString DayKeys::offset(const QString& dayKey, qint64 days) const {
  const std::optional<QDate> day = parse(dayKey);
  if (!day) return QString();
  const QDate moved = day->addDays(days);
  if (!moved.isValid()) return QString();
  return format(moved);
}

std::optional<QString> DayKeys::mondayKey(const QString& dayKey) const {
  const std::optional<QDate> day = parse(dayKey);
  if (!day) return std::nullopt;
  const int weekday = day->dayOfWeek(calendar_);  // 1 = Monday … 7 = Sunday
  if (weekday < 1) return std::nullopt;
  // Thursday "2024-03-07" has weekday 4, so it moves by -3 to "2024-03-04"; a Monday moves by 0.
  return offset(dayKey, -(weekday - 1));
}

}  // namespace sorvane
