#pragma once
// Where the application delegate gets its services. The running application hands in the real ones (adapters over
// the audio, voice, delivery and shortcut areas); tests hand in fakes. Each make* except makeClipboard is called at most
// once, at the moment the delegate first needs that service, and the delegate owns what it returns.

#include "src/core/Types.h"
#include "src/delivery/PermissionService.h"
#include "src/online/UsageEventReporter.h"
#include "src/shell/ClipboardCopying.h"
#include "src/shell/CuePlaying.h"
#include "src/shell/DeepContextGathering.h"
#include "src/shell/InputDeviceList.h"
#include "src/shell/KeyControl.h"
#include "src/shell/MicrophoneAccess.h"
#include "src/shell/OutputMuting.h"
#include "src/shell/SelectionReading.h"
#include "src/shell/VoiceInputControl.h"
#include "platform/Displays.h"
#include "platform/FileManager.h"
#include "platform/MotionPreference.h"
#include "platform/TaskbarPresence.h"
#include "platform/TrayIcon.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

namespace platform {
class AudioDevices;
class InputMonitor;
class Scheduler;
}  // namespace platform

class AppSettings;

namespace online {
class RelayConfig;
}

class AppServices {
 public:
  virtual ~AppServices() = default;

  // Created with the delegate.
  virtual std::unique_ptr<OutputMuting> makeSystemAudioMuter() = 0;
  virtual std::unique_ptr<MicrophoneAccess> makePermissionService() = 0;
  virtual std::unique_ptr<InputDeviceList> makeAudioDeviceManager() = 0;
  // The displays the windows are placed on. The default: the desktop's (QtDisplays).
  virtual std::unique_ptr<platform::Displays> makeDisplays();
  // Whether our windows appear in the taskbar, and the file manager that shows an exported file. The defaults: the
  // desktop's (X11TaskbarPresence, DBusFileManager).
  virtual std::unique_ptr<platform::TaskbarPresence> makeTaskbarPresence();
  virtual std::unique_ptr<platform::FileManager> makeFileManager();
  // The tray icon, made when the main start begins (after the setup wizard). The default: the desktop's (QtTrayIcon).
  virtual std::unique_ptr<platform::TrayIcon> makeTrayIcon();

  // Created on first use; `settings` outlives what is made.
  virtual std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& settings) = 0;
  virtual std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& settings) = 0;
  virtual std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& settings) = 0;

  // A new one for each copy.
  virtual std::unique_ptr<ClipboardCopying> makeClipboard() = 0;
  // What dictations use beside the voice input service. The defaults stand for an edition or a test without
  // them: no selection reader (select-to-edit never arms), no deep context, no frontmost application, no device
  // user hash (no relay) and no usage reporter (events are dropped).
  virtual std::unique_ptr<SelectionReading> makeSelectionReader() { return nullptr; }
  virtual std::unique_ptr<DeepContextGathering> makeDeepContextService() { return nullptr; }
  // The running application in front other than this one.
  virtual std::optional<FocusedAppInfo> frontmostOtherApplication() { return std::nullopt; }
  virtual std::optional<QString> cachedUserHash() { return std::nullopt; }
  // The relay configuration, whose summary the launch logs; none in an edition or a test without the relay.
  virtual const online::RelayConfig* relayConfig() { return nullptr; }
  virtual UsageEventReporter* usageEventReporter() { return nullptr; }
  // What the settings window's own permission service works with (its General tab registers the login item); none
  // in an edition or a test without them.
  virtual std::optional<delivery::PermissionService::Platform> permissionPlatform() { return std::nullopt; }
  // What the settings window's panes use beside the store: the sound server's sources, the keyboard the shortcut
  // recorder listens to (there once the key handler is made) and the timers; each none where missing.
  virtual platform::AudioDevices* settingsAudioDevices() { return nullptr; }
  virtual platform::InputMonitor* settingsInputMonitor() { return nullptr; }
  virtual platform::Scheduler* settingsScheduler() { return nullptr; }
  // Calls `onClick` (on the main thread) for every mouse click anywhere on the desktop while the returned object
  // lives; none where clicks cannot be watched.
  virtual std::unique_ptr<QObject> makeClickMonitor(std::function<void()> onClick) {
    (void)onClick;
    return nullptr;
  }
  // The desktop's reduce-motion preference; none where it cannot be read (motion then stays on).
  virtual std::unique_ptr<platform::MotionPreference> makeMotionPreference() { return nullptr; }
  // The modal microphone-access alert; true when the user chose to open the settings. The default shows it with
  // QMessageBox.
  virtual bool runMicrophoneAlert();
};

}  // namespace sorvane
