#pragma once
// PermissionProbe of a Linux desktop: keys need an X11 session (not Wayland, whose native windows XTEST cannot
// reach) with XTEST; reading needs the AT-SPI bus with accessibility on; the microphone is authorized unless the
// sound server refuses this client; screen capture works in an X11 session.
//
// Thread-safety: main thread only.

#include "platform/PermissionProbe.h"

#include <QByteArray>

#include <memory>

namespace sorvane::platform {

class PulseContext;

class LinuxPermissionProbe final : public PermissionProbe {
 public:
  // `displayName` empty: $DISPLAY. `pulse`: the application's sound-server connection, which the microphone check
  // then uses instead of a connection of its own per check.
  explicit LinuxPermissionProbe(QByteArray displayName = {}, std::shared_ptr<PulseContext> pulse = nullptr)
      : displayName_(std::move(displayName)), pulse_(std::move(pulse)) {}

  bool canSendKeys() override;
  bool canReadOtherApplications() override;
  quillon::Expected<void, QString> enableAccessibility() override;
  MicrophoneAuthorization microphoneAuthorization() override;
  bool canCaptureScreen() override;

  // An X11 session: not a Wayland session, and an X display is named.
  static bool isX11Session();

 private:
  QByteArray displayName_;
  std::shared_ptr<PulseContext> pulse_;
  bool hasXTest_ = false;
};

}  // namespace sorvane::platform
