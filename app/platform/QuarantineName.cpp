/*
 * Offers `taken` one candidate at a time and returns the first it rejects, so the loop ends only
 * when it answers false.
 */
#include "platform/QuarantineName.h"

namespace sorvane::platform {

QString quarantineName(const QString& name, qint64 unixSeconds, const std::function<bool(const QString&)>& taken) {
  const QString base = name + kQuarantineInfix + QString::number(unixSeconds);
  QString candidate = base;
  for (int n = 2; taken(candidate); ++n) candidate = base + QLatin1Char('-') + QString::number(n);
  return candidate;
}

}  // namespace sorvane::platform
