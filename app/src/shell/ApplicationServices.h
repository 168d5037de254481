#pragma once
// The services of the running application: the audio area's over the sound server (PulseAudio or PipeWire's pulse
// server), the relay's configuration, device identity and login ticket (made with the services, so that their
// missing-member lines come before the launch summary), the voice input with the local and the online engine, the
// global shortcuts over the X server's keyboard, the cues, the clipboard and the desktop's context readers.

#include "src/shell/AppServices.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

namespace platform {
class Alerts;
class AccessibilityBus;
class AudioDevices;
class AudioSource;
class InputMonitor;
class Clipboard;
class KeySender;
class LoginItems;
class MachineIdentity;
class OutputVolume;
class PermissionProbe;
class PulseContext;
class Scheduler;
class SettingsPanelOpener;
class SyntheticInputGuard;
class Workspace;
}  // namespace platform

namespace delivery {
class ClipboardService;
class CursorContextReader;
class PermissionService;
class RelayAccess;
}  // namespace delivery

namespace online {
class RelayAuthService;
class RelayDeviceIdentity;
class RelayLLMCorrectionService;
class RelayUsageEventReporter;
class SttTicketSource;
}  // namespace online

class AppSettings;

class TextDelivery;

class ApplicationServices final : public AppServices {
 public:
  ApplicationServices();
  ~ApplicationServices() override;

  std::unique_ptr<OutputMuting> makeSystemAudioMuter() override;
  std::unique_ptr<MicrophoneAccess> makePermissionService() override;
  std::optional<delivery::PermissionService::Platform> permissionPlatform() override;
  platform::AudioDevices* settingsAudioDevices() override { return devices_.get(); }
  platform::InputMonitor* settingsInputMonitor() override { return inputMonitor_.get(); }
  platform::Scheduler* settingsScheduler() override { return scheduler_.get(); }
  std::unique_ptr<InputDeviceList> makeAudioDeviceManager() override;
  std::unique_ptr<VoiceInputControl> makeVoiceInput(AppSettings& settings) override;
  std::unique_ptr<KeyControl> makeKeyEventHandler(AppSettings& settings) override;
  std::unique_ptr<CuePlaying> makeInteractionSounds(AppSettings& settings) override;
  std::unique_ptr<ClipboardCopying> makeClipboard() override;
  std::unique_ptr<QObject> makeClickMonitor(std::function<void()> onClick) override;
  std::unique_ptr<platform::MotionPreference> makeMotionPreference() override;
  std::unique_ptr<SelectionReading> makeSelectionReader() override;
  std::unique_ptr<DeepContextGathering> makeDeepContextService() override;
  std::optional<FocusedAppInfo> frontmostOtherApplication() override;
  std::optional<QString> cachedUserHash() override;
  const online::RelayConfig* relayConfig() override;
  // The relay's usage reporter, made (and its queue file read) on first use.
  UsageEventReporter* usageEventReporter() override;

  // The one clipboard service (paste and typing) of the application; dictations deliver through it.
  TextDelivery& textDelivery();
  // Held while our own synthetic keys go out, so the global key monitor drops them.
  platform::SyntheticInputGuard& syntheticInputGuard() { return *guard_; }

 private:
  delivery::ClipboardService& clipboardService();
  delivery::PermissionService& permissionService();
  platform::AccessibilityBus& accessibilityBus();
  platform::Workspace& workspace();
  // The text before the caret in the application in front, for the spacing between two deliveries.
  QCoro::Task<> readCaretText(std::function<void(std::optional<QString>)> done);

  // The relay: configuration, identity and ticket, in that order (each uses the ones before).
  std::unique_ptr<online::RelayConfig> relayConfig_;
  std::unique_ptr<platform::MachineIdentity> machine_;
  std::shared_ptr<online::RelayDeviceIdentity> identity_;
  std::unique_ptr<online::RelayAuthService> relayAuth_;
  std::unique_ptr<online::SttTicketSource> sttTickets_;  // the online engine's, over relayAuth_
  std::unique_ptr<delivery::RelayAccess> relayAccess_;
  std::shared_ptr<online::RelayLLMCorrectionService> llmCorrection_;  // shared with the voice input service
  std::unique_ptr<AppSettings> usageSettings_;                        // what the usage reporter reads
  std::unique_ptr<online::RelayUsageEventReporter> usageReporter_;

  std::shared_ptr<platform::PulseContext> pulse_;
  std::unique_ptr<platform::AudioDevices> devices_;
  std::unique_ptr<platform::OutputVolume> output_;

  // Delivery: the platform pieces first, the services over them after (destroyed in reverse).
  std::unique_ptr<platform::Scheduler> scheduler_;
  std::unique_ptr<platform::SyntheticInputGuard> guard_;
  std::unique_ptr<platform::PermissionProbe> probe_;
  std::unique_ptr<platform::SettingsPanelOpener> settingsPanels_;
  std::unique_ptr<platform::LoginItems> loginItems_;
  std::unique_ptr<platform::Alerts> alerts_;
  std::unique_ptr<platform::Clipboard> clipboard_;
  std::unique_ptr<platform::KeySender> keys_;
  std::unique_ptr<delivery::ClipboardService> clipboardService_;
  std::unique_ptr<delivery::PermissionService> permissionService_;
  std::unique_ptr<TextDelivery> textDelivery_;
  std::unique_ptr<platform::AudioSource> source_;  // the voice input's record stream
  std::unique_ptr<platform::InputMonitor> inputMonitor_;  // the global shortcuts' raw key events
  // Context: the accessibility bus's thread and the desktop's windows, made on first use.
  std::unique_ptr<platform::AccessibilityBus> accessibilityBus_;
  std::unique_ptr<platform::Workspace> workspace_;
  std::unique_ptr<delivery::CursorContextReader> caretReader_;
};

}  // namespace sorvane
