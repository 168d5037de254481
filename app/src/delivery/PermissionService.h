#pragma once
// The one place that asks the desktop for the application's permissions, opens the matching settings page,
// watches for a grant by polling, and registers the application to start at login. It holds no permission state
// of its own: callers read the status through PermissionProbe and learn of a polled grant through their callback.
//
// On Linux the "accessibility" grant is two facts: synthetic keys reach other applications (an X11 session with
// XTEST) and other applications' text can be read (the AT-SPI bus is up and accessibility is on); the poll waits
// for both. The microphone has no per-application grant, so its status is never "not determined" and no dialog
// ever appears.
//
// Thread-safety: a main-thread object; poll callbacks run on the main thread.

#include "platform/LoginItems.h"
#include "platform/Logger.h"
#include "platform/PermissionProbe.h"
#include "platform/Scheduler.h"
#include "platform/SettingsPanelOpener.h"

#include <chrono>
#include <functional>
#include <memory>

namespace sorvane::delivery {

class PermissionService {
 public:
  static constexpr std::chrono::milliseconds pollInterval{500};

  struct Platform {
    platform::PermissionProbe& probe;
    platform::SettingsPanelOpener& settingsPanels;
    platform::LoginItems& loginItems;
    platform::Scheduler& scheduler;
  };

  explicit PermissionService(Platform platform,
                             platform::Logger logger = platform::Logger(QStringLiteral("PermissionService")));
  ~PermissionService();  // stops both polls; their callbacks are never called afterwards
  PermissionService(const PermissionService&) = delete;
  PermissionService& operator=(const PermissionService&) = delete;

  void openMicrophoneSettings();
  void openAccessibilitySettings();  // also switches accessibility on for the session
  void openScreenRecordingSettings();
  void openKeyboardSettings();

  // Each poll tests its grant every pollInterval (first test one interval from now) and calls `onGranted` once when
  // it holds. A new poll of the same kind replaces the running one, whose callback is then never called.
  void startAccessibilityPolling(std::function<void()> onGranted);
  void startMicrophonePolling(std::function<void()> onGranted);

  // Whether a system dialog granted microphone access. No dialog exists here, so the answer is false: the status
  // is logged and the caller goes on from the status it reads itself.
  bool requestMicrophoneAccess();
  // Whether screen capture is allowed (it is in an X11 session).
  bool requestScreenRecordingAccess();

  // Login-item changes; failures are logged, never passed on.
  void registerLoginItem();
  void unregisterLoginItem();
  // Whether the application starts at login now (read from the desktop each time).
  bool isLoginItemEnabled() const;

 private:
  void schedulePolling(std::unique_ptr<platform::Timer>& slot, std::function<bool()> granted, const char* grantedLog,
                       std::function<void()> onGranted);

  Platform platform_;
  platform::Logger logger_;
  std::unique_ptr<platform::Timer> accessibilityTimer_;
  std::unique_ptr<platform::Timer> microphoneTimer_;
};

}  // namespace sorvane::delivery
