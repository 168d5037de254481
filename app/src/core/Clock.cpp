/*
 * Supplies the system clock as one stateless object, built on the first call and shared by
 * reference, with instants in UTC.
 */
#include "src/core/Clock.h"

namespace sorvane {

namespace {

class SystemClock final : public Clock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
  QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
  QCalendar calendar() const override { return QCalendar(); }
};

}  // namespace

const Clock& Clock::system() {
  static const SystemClock clock;
  return clock;
}

}  // namespace sorvane
