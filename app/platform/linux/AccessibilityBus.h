#pragma once
// The AT-SPI accessibility bus as seen from the session bus: whether it is reachable, and its "IsEnabled" switch
// (org.a11y.Status on org.a11y.Bus), which toolkits read to decide whether to export their widgets.
//
// Thread-safety: main thread only (blocking D-Bus calls with a short time-out).

#include "common/Expected.h"

#include <QString>

namespace sorvane::platform {

class AccessibilityBus {
 public:
  static constexpr int kTimeoutMs = 1000;

  // The bus answers GetAddress, a connection to that address succeeds, and IsEnabled is true.
  static bool isReachableAndEnabled();
  // Sets IsEnabled to true.
  static quillon::Expected<void, QString> enable();
};

}  // namespace sorvane::platform
