#pragma once
// What the settings window and its panes work with. The owner keeps every referenced object alive as long as the
// window controller.

#include "src/core/UsageDashboardService.h"
#include "src/delivery/PermissionService.h"
#include "platform/Displays.h"
#include "platform/InputMonitor.h"
#include "platform/UserDefaults.h"

#include <QString>

#include <functional>

namespace sorvane::platform {
class AudioDevices;
class Scheduler;
}  // namespace sorvane::platform
#include <optional>

namespace sorvane {

struct SettingsServices {
  platform::UserDefaults& defaults;  // the settings store; each pane makes its AppSettings over it
  UsageDashboardService& dashboard;  // for the Usage tab
  platform::Displays& displays;      // the window is centred on the pointer's display
  // The device's relay user hash, asked each time a pane is drawn; unset or none: no online features.
  std::function<std::optional<QString>()> cachedUserHash;
  // What the General pane's own permission service works with; none: the login item cannot be changed here.
  std::optional<delivery::PermissionService::Platform> permissions = {};
  // The sound server's sources for the Dictation pane's own device list; null: only the automatic choice.
  platform::AudioDevices* audioDevices = nullptr;
  // The keyboard the shortcut recorder listens to; null (no XInput 2): nothing can be recorded.
  platform::InputMonitor* inputMonitor = nullptr;
  // The timers of delayed saves; null: edits are saved when the editor goes away.
  platform::Scheduler* scheduler = nullptr;
  // Starts the usage reporter's consent refresh (it re-reads the statistics setting, then sends or discards its
  // queue) and returns at once; unset: there is no reporter.
  std::function<void()> refreshUsageConsent = nullptr;

  bool hasUserHash() const { return cachedUserHash && cachedUserHash().has_value(); }
};

}  // namespace sorvane
