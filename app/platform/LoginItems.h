#pragma once
// Starting the application when the user logs in.
//
// Thread-safety: main thread only.

#include "common/Expected.h"

#include <QString>

namespace sorvane::platform {

class LoginItems {
 public:
  virtual ~LoginItems() = default;

  // Makes the application start at login; the error text says why it could not.
  virtual quillon::Expected<void, QString> registerApplication() = 0;

  // Stops the application from starting at login (not registered is success).
  virtual quillon::Expected<void, QString> unregisterApplication() = 0;

  // Whether the application starts at login now, as the desktop sees it.
  virtual bool isRegistered() const = 0;
};

}  // namespace sorvane::platform
