#pragma once
// Calendar days written as text ("day keys"): "%04d-%02d-%02d" from the year, month and day of a date in a given
// calendar and time zone. For keys of this fixed shape string order is day order.
//
// Thread-safety: an immutable value; any thread.

#include <QCalendar>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace sorvane {

class DayKeys {
 public:
  DayKeys(QTimeZone timeZone, QCalendar calendar) : timeZone_(std::move(timeZone)), calendar_(calendar) {}

  // The day of `instant` in the time zone, as a key.
  QString dayKey(const QDateTime& instant) const;
  // The start of the key's day in the time zone. The key is split at "-" (empty pieces dropped); pieces that are
  // not decimal integers are skipped; exactly three numbers (year, month, day) must remain and form a date of
  // the calendar, otherwise no value.
  std::optional<QDateTime> date(const QString& dayKey) const;
  // The key moved by whole days, or "" when the key does not parse.
  QString offset(const QString& dayKey, qint64 days) const;
  // The Monday of the key's week (weeks always start on Monday), or no value when the key does not parse.
  std::optional<QString> mondayKey(const QString& dayKey) const;

 private:
  std::optional<QDate> parse(const QString& dayKey) const;
  QString format(const QDate& date) const;

  QTimeZone timeZone_;
  QCalendar calendar_;
};

}  // namespace sorvane
