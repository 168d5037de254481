#pragma once
// A Clock for tests: a settable instant, time zone and calendar.

#include "src/core/Clock.h"

namespace sorvane {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc()),
                     QTimeZone zone = QTimeZone::utc(), QCalendar calendar = QCalendar())
      : now_(std::move(now)), zone_(std::move(zone)), calendar_(calendar) {}

  QDateTime now() const override { return now_; }
  QTimeZone timeZone() const override { return zone_; }
  QCalendar calendar() const override { return calendar_; }

  void set(QDateTime now) { now_ = std::move(now); }
  // Moves to a local wall-clock time in the clock's zone.
  void setLocal(QDate date, QTime time) { now_ = QDateTime(date, time, zone_); }
  void setZone(QTimeZone zone) { zone_ = std::move(zone); }

 private:
  QDateTime now_;
  QTimeZone zone_;
  QCalendar calendar_;
};

}  // namespace sorvane
