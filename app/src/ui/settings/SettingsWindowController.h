#pragma once
// The settings window: one top-level window, built at the first show and kept while the controller lives, whose
// content is a SettingsView. Its panes write each change to the settings store at once and report the changes that
// must take effect immediately through the closures below; each closure is read when its event happens, so one
// assigned after the window was built takes effect for later events, and an unset one drops its event. Closing
// the window hides it and calls onClose; the window and its selected tab survive until the next show.
//
// The window is 720 × 520 and can only be made taller, up to 700. Main thread only.

#include "src/ui/settings/SettingsServices.h"
#include "src/ui/settings/SettingsState.h"
#include "src/ui/settings/SettingsView.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace sorvane {

class SettingsWindowController {
 public:
  // Everything `services` refers to must outlive the controller. Builds no window.
  explicit SettingsWindowController(SettingsServices services);
  ~SettingsWindowController();
  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  // None until shown once.
  QWidget* window() const { return window_; }
  SettingsView* view() const { return view_; }
  SettingsState& state() { return state_; }

  std::function<void(bool show)> onDockVisibilityChange;
  std::function<void()> onLivePreviewSettingsChange;
  std::function<void(bool editing)> onWakeWordChanged;
  std::function<void()> onPreRollChanged;
  std::function<void()> onClose;
  std::function<void()> onGlossaryChange;

  // Builds the window when needed, renews the state's appearance token, centres the window on the display under
  // the pointer (also when it is already shown), brings it front and activates it.
  void show();

 private:
  void buildWindow();

  SettingsServices services_;
  SettingsState state_;
  QPointer<QWidget> window_;
  QPointer<SettingsView> view_;
  // The window's forwarding closures hold this weakly: it is gone once the controller is.
  std::shared_ptr<SettingsWindowController*> self_;
};

}  // namespace sorvane
