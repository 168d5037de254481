#include "src/delivery/PermissionService.h"

namespace sorvane::delivery {

using platform::MicrophoneAuthorization;
using platform::SettingsPanel;

PermissionService::PermissionService(Platform platform, platform::Logger logger)
    : platform_(platform), logger_(std::move(logger)) {}

PermissionService::~PermissionService() = default;

void PermissionService::openMicrophoneSettings() {
  platform_.settingsPanels.open(SettingsPanel::microphone);
  logger_.info("Opened Microphone privacy settings");
}

void PermissionService::openAccessibilitySettings() {
  if (auto enabled = platform_.probe.enableAccessibility(); !enabled)
    logger_.error("Failed to switch accessibility on: %{public}s", {enabled.error()});
  platform_.settingsPanels.open(SettingsPanel::accessibility);
  logger_.info("Opened Accessibility settings");
}

void PermissionService::openScreenRecordingSettings() {
  platform_.settingsPanels.open(SettingsPanel::screenRecording);
  logger_.info("Opened Screen Recording privacy settings");
}

void PermissionService::openKeyboardSettings() {
  platform_.settingsPanels.open(SettingsPanel::keyboard);
  logger_.info("Opened Keyboard settings");
}

void PermissionService::startAccessibilityPolling(std::function<void()> onGranted) {
  platform::PermissionProbe* probe = &platform_.probe;
  schedulePolling(
      accessibilityTimer_, [probe] { return probe->canSendKeys() && probe->canReadOtherApplications(); },
      "Accessibility permission granted", std::move(onGranted));
}

void PermissionService::startMicrophonePolling(std::function<void()> onGranted) {
  platform::PermissionProbe* probe = &platform_.probe;
  schedulePolling(
      microphoneTimer_,
      [probe] { return probe->microphoneAuthorization() == MicrophoneAuthorization::authorized; },
      "Microphone permission granted (detected by polling)", std::move(onGranted));
}

void PermissionService::schedulePolling(std::unique_ptr<platform::Timer>& slot, std::function<bool()> granted,
                                        const char* grantedLog, std::function<void()> onGranted) {
  slot.reset();  // a new poll replaces the running one of its kind
  std::unique_ptr<platform::Timer>* slotPointer = &slot;
  slot = platform_.scheduler.repeating(pollInterval, [this, slotPointer, granted, grantedLog, onGranted] {
    if (!granted()) return;
    // Keep the callback alive past the timer: clearing the slot destroys this action's captures.
    std::function<void()> callback = onGranted;
    const char* log = grantedLog;
    slotPointer->reset();
    logger_.info(log);
    if (callback) callback();
  });
}

bool PermissionService::requestMicrophoneAccess() {
  const long status = long(platform_.probe.microphoneAuthorization());
  logger_.info("Requesting microphone access. Current status: %ld", {status});
  // The desktop has no request dialog: the sound server's answer is the status above, whatever it is.
  logger_.info("Microphone status is %ld, dialog will not appear", {status});
  return false;
}

bool PermissionService::requestScreenRecordingAccess() {
  const bool allowed = platform_.probe.canCaptureScreen();
  logger_.info("Screen recording request returned %{bool}d", {allowed ? "true" : "false"});
  return allowed;
}

void PermissionService::registerLoginItem() {
  if (auto done = platform_.loginItems.registerApplication(); done) logger_.info("Login item registered");
  else logger_.error("Failed to register login item: %s", {done.error()});
}

void PermissionService::unregisterLoginItem() {
  if (auto done = platform_.loginItems.unregisterApplication(); done) logger_.info("Login item unregistered");
  else logger_.error("Failed to unregister login item: %s", {done.error()});
}

bool PermissionService::isLoginItemEnabled() const { return platform_.loginItems.isRegistered(); }

}  // namespace sorvane::delivery
