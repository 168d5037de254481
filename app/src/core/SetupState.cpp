/*
 * Reads first-run progress from a settings store held by reference, which must outlive the object,
 * and narrows the loosely typed page value to an integer.
 */
#include "src/core/SetupState.h"

#include "platform/UserDefaults.h"

#include <QMetaType>

#include <cmath>

namespace sorvane {

SetupState::SetupState() : defaults_(platform::standardUserDefaults()) {}
SetupState::SetupState(platform::UserDefaults& defaults) : defaults_(defaults) {}

bool SetupState::isCompleted() const {
  return defaults_.boolValue(QStringLiteral("setup.isCompleted"));
}

int64_t SetupState::completedPage() const {
  const QVariant v = defaults_.object(QStringLiteral("setup.completedPage"));
  if (v.typeId() == QMetaType::LongLong) return v.toLongLong();
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float) {
    const double d = v.toDouble();
    // 9.0e15 lies below 2^53, so the cast is exact and in range: 3.0 gives 3, while 3.5 falls
    // through to -1.
    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.0e15) return static_cast<int64_t>(d);
  }
  return -1;
}

}  // namespace sorvane
