#pragma once
// The user's time: the current instant, and the time zone and calendar that turn it into days. Read at the
// moment of each call, so a time-zone change is seen by the next operation.
// Thread-safety: implementations may be called from any thread.

#include <QCalendar>
#include <QDateTime>
#include <QTimeZone>

namespace sorvane {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual QDateTime now() const = 0;
  virtual QTimeZone timeZone() const = 0;
  virtual QCalendar calendar() const = 0;

  // The system's clock and time zone with the Gregorian calendar (Linux desktops have no per-user calendar
  // system setting).
  static const Clock& system();
};

}  // namespace sorvane
