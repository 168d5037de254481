#include "platform/linux/LinuxPermissionProbe.h"

#include "platform/linux/AtspiAccessibilityBus.h"
#include "platform/linux/PulseClientProbe.h"
#include "platform/linux/XTestKeySender.h"

namespace sorvane::platform {

bool LinuxPermissionProbe::isX11Session() {
  if (qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0)
    return false;
  if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return false;
  return !qEnvironmentVariableIsEmpty("DISPLAY");
}

bool LinuxPermissionProbe::canSendKeys() {
  if (displayName_.isEmpty() && !isX11Session()) return false;
  // A server's extensions stay what they are while it runs: once XTEST was found, deliveries open no connection to
  // ask again. A server without it is asked again next time.
  if (!hasXTest_) hasXTest_ = XTestKeySender::serverHasXTest(displayName_);
  return hasXTest_;
}

bool LinuxPermissionProbe::canReadOtherApplications() { return AtspiAccessibilityBus::isReachableAndEnabled(); }

quillon::Expected<void, QString> LinuxPermissionProbe::enableAccessibility() { return AtspiAccessibilityBus::enable(); }

MicrophoneAuthorization LinuxPermissionProbe::microphoneAuthorization() {
  const bool refused = pulse_ ? PulseClientProbe::refusesThisClient(*pulse_) : PulseClientProbe::refusesThisClient();
  return refused ? MicrophoneAuthorization::denied : MicrophoneAuthorization::authorized;
}

bool LinuxPermissionProbe::canCaptureScreen() { return isX11Session(); }

}  // namespace sorvane::platform
