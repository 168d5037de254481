#pragma once
// What the desktop lets this application do, read fresh on every call (no caching: the poll of the permission
// service relies on seeing a change at its next tick).
//
// Thread-safety: main thread only. Each call may make a short round trip to the X server, the session bus or the
// sound server; none waits longer than about a second.

#include "common/Expected.h"

#include <QString>

namespace sorvane::platform {

// The microphone authorisation in the values the application logs and compares: not determined 0, restricted 1,
// denied 2, authorized 3.
enum class MicrophoneAuthorization { notDetermined = 0, restricted = 1, denied = 2, authorized = 3 };

class PermissionProbe {
 public:
  virtual ~PermissionProbe() = default;

  // Synthetic keys reach other applications: an X11 session whose server has the XTEST extension.
  virtual bool canSendKeys() = 0;

  // Other applications' text can be read: the accessibility bus is reachable and accessibility is switched on.
  virtual bool canReadOtherApplications() = 0;

  // Switches accessibility on for the session, as assistive tools do, so that toolkits export their widgets.
  virtual quillon::Expected<void, QString> enableAccessibility() = 0;

  // There is no per-application grant: authorized, unless the sound server refuses this client.
  virtual MicrophoneAuthorization microphoneAuthorization() = 0;

  // Windows of other applications can be captured (true in an X11 session).
  virtual bool canCaptureScreen() = 0;
};

}  // namespace sorvane::platform
