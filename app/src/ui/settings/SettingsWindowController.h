#pragma once
// The settings window. It writes each change to the settings store at once and reports the changes that must take
// effect immediately through its callbacks. The window's content is a placeholder until the settings window is
// built. Main thread only.

#include "src/core/UsageDashboardService.h"
#include "src/ui/settings/SettingsState.h"
#include "platform/Displays.h"

#include <QPointer>
#include <QWidget>

#include <functional>

namespace sorvane {

class SettingsWindowController {
 public:
  // `dashboard` and `displays` must outlive the controller.
  SettingsWindowController(UsageDashboardService& dashboard, platform::Displays& displays);
  ~SettingsWindowController();

  // None until shown once.
  QWidget* window() const { return window_; }
  SettingsState& state() { return state_; }

  std::function<void(bool show)> onDockVisibilityChange;
  std::function<void()> onLivePreviewSettingsChange;
  std::function<void(bool editing)> onWakeWordChanged;
  std::function<void()> onPreRollChanged;
  std::function<void()> onClose;
  std::function<void()> onGlossaryChange;

  // Builds the window when needed, centres it on the display under the mouse, brings it front and activates it.
  void show();

 private:
  UsageDashboardService& dashboard_;
  platform::Displays& displays_;
  SettingsState state_;
  QPointer<QWidget> window_;
};

}  // namespace sorvane
