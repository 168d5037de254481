#pragma once
// Opens the desktop's settings at the page that matches a permission or setting.
//
// Thread-safety: main thread only.

namespace sorvane::platform {

enum class SettingsPanel { microphone, accessibility, screenRecording, keyboard };

class SettingsPanelOpener {
 public:
  virtual ~SettingsPanelOpener() = default;

  // Asks the desktop to show `panel`. Returns whether a settings program was started; false when this desktop has
  // no such page or its program could not be started. Whether a window comes up is not observed.
  virtual bool open(SettingsPanel panel) = 0;
};

}  // namespace sorvane::platform
