/*
 * Turns a number of seconds into a short text of two or three units. The double is first cut to a
 * whole, non-negative count, which integer division then splits into units. The size of the count
 * picks a translatable format, and the values go into it from left to right.
 */
#include "src/ui/settings/SavedTimeText.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <limits>

namespace sorvane {

namespace {

int64_t wholeSeconds(double seconds) {
  // NaN needs its own test: it compares false with everything, so it would otherwise reach the
  // cast, which is undefined for it.
  if (std::isnan(seconds) || seconds <= 0) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  if (seconds >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(seconds);
}

// Each turn replaces the first "%lld" still left, so a translation must keep the placeholders in
// the order of the arguments. A negative value ends the loop, which is how the default for c
// serves the two-value format.
QString fill(const char* format, const char* comment, int64_t a, int64_t b, int64_t c = -1) {
  QString text = QCoreApplication::translate("SavedTime", format, comment);
  for (int64_t value : {a, b, c}) {
    const qsizetype at = text.indexOf(QStringLiteral("%lld"));
    if (value < 0 || at < 0) break;
    text.replace(at, 4, QString::number(value));
  }
  return text;
}

}  // namespace

QString formatSavedTime(double seconds) {
  const int64_t s = wholeSeconds(seconds);
  const int64_t days = s / 86400;
  const int64_t hours = (s % 86400) / 3600;
  const int64_t minutes = (s % 3600) / 60;
  const int64_t secs = s % 60;
  // 2592000 is 30 days of 86400 seconds. For example, 2700000 seconds are 31 days and 6 hours,
  // shown as "1mo 1d 6h".
  if (s >= 2592000)
    return fill("%lldmo %lldd %lldh", "Usage stat value: saved time in months, days and hours", days / 30, days % 30,
                hours);
  if (s >= 86400)
    return fill("%lldd %lldh %lldm", "Usage stat value: saved time in days, hours and minutes", days, hours, minutes);
  if (s >= 3600)
    return fill("%lldh %lldm %llds", "Usage stat value: saved time in hours, minutes and seconds", hours, minutes,
                secs);
  return fill("%lldm %llds", "Usage stat value: saved time in minutes and seconds", minutes, secs);
}

}  // namespace sorvane
