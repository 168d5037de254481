/*
 * Builds the real services behind the delegate's make* calls and owns the platform objects they
 * stand on. The constructor makes the relay, sound and permission pieces at once; the clipboard,
 * workspace, accessibility bus and key monitor wait for the first call that needs them. Much of
 * what is handed out refers to objects kept here, so it must not outlive this one. Pieces are
 * shared: dictation and copying go through one clipboard service, and the context readers use one
 * workspace and one bus.
 */
#include "src/shell/ApplicationServices.h"

#include "src/shell/AudioServiceAdapters.h"
#include "src/shell/ClickMonitor.h"
#include "src/shell/ContextServiceAdapters.h"
#include "src/delivery/CursorContextReader.h"
#include "src/delivery/FrontmostApplication.h"
#include "src/online/RelayAuthService.h"
#include "src/online/RelayConfig.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/OnlineSpeechEngine.h"
#include "src/online/RelayLLMCorrectionService.h"
#include "src/online/RelayUsageEventReporter.h"
#include "src/online/RelaySecrets.h"
#include "src/online/RelayTicketSource.h"
#include "platform/BundleInfo.h"
#include "platform/ResourcesFolder.h"
#include "platform/linux/SystemdMachineIdentity.h"
#include "platform/linux/AtspiAccessibilityBus.h"
#include "platform/linux/PortalMotionPreference.h"
#include "platform/linux/X11Workspace.h"
#include "src/shell/DeliveryServiceAdapters.h"
#include "src/shell/KeyEventHandler.h"
#include "src/shell/NoShortcuts.h"
#include "src/shell/VoiceServiceAdapter.h"
#include "platform/linux/X11InputMonitor.h"
#include "platform/linux/PulseAudioSource.h"
#include "platform/PlatformFolders.h"
#include "platform/QtScheduler.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/linux/DesktopSettingsPanelOpener.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/MessageBoxAlerts.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/XTestKeySender.h"
#include "platform/linux/XdgAutostartLoginItems.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseContext.h"
#include "platform/linux/PulseOutputVolume.h"
#include "platform/linux/PulseSoundPlayer.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace sorvane {

// Members are initialised in the order the header declares them, and this list dereferences
// earlier ones: identity_ takes *relayConfig_ and *machine_, relayAuth_ takes *identity_, and
// devices_, output_ and probe_ take pulse_. Moving a declaration ahead of what it uses would read
// a pointer that is not set yet. applicationFilePath() also needs the QApplication to exist by
// now.
ApplicationServices::ApplicationServices()
    : relayConfig_(std::make_unique<online::RelayConfig>(
          platform::mainBundle(),
          online::RelaySecrets::load(QProcessEnvironment::systemEnvironment(), platform::applicationResourcesFolder(),
                                     platform::Logger(QStringLiteral("RelayConfig"))))),
      machine_(std::make_unique<platform::SystemdMachineIdentity>()),
      identity_(std::make_shared<online::RelayDeviceIdentity>(*relayConfig_, *machine_)),
      relayAuth_(std::make_unique<online::RelayAuthService>(*relayConfig_, *identity_, Clock::system())),
      sttTickets_(std::make_unique<online::RelayTicketSource>(*relayAuth_)),
      relayAccess_(std::make_unique<RelayAccessAdapter>(*relayConfig_, *relayAuth_)),
      llmCorrection_(std::make_shared<online::RelayLLMCorrectionService>(*relayConfig_, *relayAuth_)),
      pulse_(platform::PulseContext::create("Sorvane")),
      devices_(std::make_unique<platform::PulseAudioDevices>(pulse_)),
      output_(std::make_unique<platform::PulseOutputVolume>(pulse_)),
      scheduler_(std::make_unique<platform::QtScheduler>()),
      guard_(std::make_unique<platform::SyntheticInputGuard>()),
      probe_(std::make_unique<platform::LinuxPermissionProbe>(QByteArray(), pulse_)),
      settingsPanels_(std::make_unique<platform::DesktopSettingsPanelOpener>()),
      loginItems_(std::make_unique<platform::XdgAutostartLoginItems>(
          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart"),
          QCoreApplication::applicationFilePath())),
      alerts_(std::make_unique<platform::MessageBoxAlerts>()) {}

// Defaulted here and not in the header, which only forward-declares most member types; unique_ptr
// needs the complete type to delete its object.
ApplicationServices::~ApplicationServices() = default;

std::unique_ptr<OutputMuting> ApplicationServices::makeSystemAudioMuter() {
  std::optional<audio::MuteRecord> record;
  // Without a runtime folder the record stays empty and the muter is still made, just with no file
  // to keep its mute record in.
  if (auto folder = platform::systemFolders().runtimeFolder())
    record.emplace(*folder + QStringLiteral("/sorvane-dictation-mute.json"));
  return std::make_unique<OutputMuterAdapter>(
      std::make_unique<audio::SystemAudioMuter>(*output_, platform::SystemLog::standard(), std::move(record)));
}

// Made on first use and then shared. It borrows four pieces the constructor has already set, so it
// can be called at any time afterwards.
delivery::PermissionService& ApplicationServices::permissionService() {
  if (!permissionService_) {
    permissionService_ = std::make_unique<delivery::PermissionService>(
        delivery::PermissionService::Platform{*probe_, *settingsPanels_, *loginItems_, *scheduler_});
  }
  return *permissionService_;
}

delivery::ClipboardService& ApplicationServices::clipboardService() {
  // The service alone is tested because its clipboard and key sender are made in the same step.
  // Both come first, since the service takes references to them. The key sender gets the same
  // guard_ as the key monitor, which is how the monitor can tell our own keys from the user's.
  if (!clipboardService_) {
    clipboard_ = std::make_unique<platform::QtClipboard>();
    keys_ = std::make_unique<platform::XTestKeySender>(*guard_);
    clipboardService_ = std::make_unique<delivery::ClipboardService>(delivery::ClipboardService::Platform{
        *clipboard_, *keys_, *probe_, *alerts_, *settingsPanels_, *scheduler_});
    // The returned task is dropped on purpose: a QCoro coroutine starts at once and keeps its own
    // frame until it finishes, and the result travels through `done` instead.
    clipboardService_->setCaretTextReader(
        [this](std::function<void(std::optional<QString>)> done) { readCaretText(std::move(done)); });
  }
  return *clipboardService_;
}

TextDelivery& ApplicationServices::textDelivery() {
  if (!textDelivery_) textDelivery_ = std::make_unique<TextDeliveryAdapter>(clipboardService());
  return *textDelivery_;
}

// Lends the same four pieces that permissionService() uses, so a second service built from them
// works on the same probe and login items.
std::optional<delivery::PermissionService::Platform> ApplicationServices::permissionPlatform() {
  return delivery::PermissionService::Platform{*probe_, *settingsPanels_, *loginItems_, *scheduler_};
}

std::unique_ptr<MicrophoneAccess> ApplicationServices::makePermissionService() {
  return std::make_unique<MicrophoneAccessAdapter>(permissionService(), *probe_);
}

std::unique_ptr<InputDeviceList> ApplicationServices::makeAudioDeviceManager() {
  return std::make_unique<AudioDeviceListAdapter>(std::make_unique<audio::AudioDeviceManager>(*devices_));
}

std::unique_ptr<VoiceInputControl> ApplicationServices::makeVoiceInput(AppSettings& settings) {
  // Kept in a member because the capture service only gets a reference. A second call would
  // replace the source under the first capture, so this relies on being called at most once.
  source_ = std::make_unique<platform::PulseAudioSource>(pulse_);
  auto capture = std::make_unique<audio::AudioCaptureService>(*source_, *devices_, *scheduler_);
  // The engine set: parlet, and the online engine over the relay (which a dictation picks only with a user hash).
  auto onlineEngine = std::make_shared<online::OnlineSpeechEngine>(*relayConfig_, *sttTickets_, *scheduler_);
  // Asking for textDelivery() here also creates the clipboard service if nothing has yet.
  // identity_ and llmCorrection_ are passed as shared pointers, so the voice service shares their
  // ownership.
  return std::make_unique<VoiceServiceAdapter>(VoiceServiceAdapter::Parts{std::move(capture),
                                                                          std::make_shared<engine::ParletService>(),
                                                                          settings,
                                                                          *scheduler_,
                                                                          &textDelivery(),
                                                                          identity_,
                                                                          std::move(onlineEngine),
                                                                          llmCorrection_});
}

std::unique_ptr<KeyControl> ApplicationServices::makeKeyEventHandler(AppSettings& settings) {
  auto monitor = platform::X11InputMonitor::create(*guard_);
  if (!monitor) {
    // No X server with XInput 2 (a Wayland session): no global shortcuts, the rest of the application runs.
    platform::Logger(QStringLiteral("KeyEventHandler")).error("Global shortcuts unavailable: %{public}s", {monitor.error()});
    // inputMonitor_ stays null on this path, so settingsInputMonitor() and makeClickMonitor()
    // report none as well.
    return std::make_unique<NoShortcuts>();
  }
  // Stored before the handler is built, which takes a reference; the shortcut recorder and the
  // click monitor then listen through the same object.
  inputMonitor_ = std::move(*monitor);
  return std::make_unique<KeyEventHandler>(settings, *inputMonitor_, *scheduler_);
}

std::unique_ptr<CuePlaying> ApplicationServices::makeInteractionSounds(AppSettings& settings) {
  // A local copy lets the player factory hold the sound connection itself instead of capturing
  // `this`.
  std::shared_ptr<platform::PulseContext> pulse = pulse_;
  auto players = audio::InteractionSoundService::loadPlayers(
      audio::InteractionSoundService::soundsFolder(), [pulse](platform::DecodedSound sound) {
        return std::make_unique<platform::PulseSoundPlayer>(pulse, std::move(sound), "Sorvane cue");
      });
  return std::make_unique<CueSoundsAdapter>(
      std::make_unique<audio::InteractionSoundService>(settings, std::move(players)));
}

std::unique_ptr<QObject> ApplicationServices::makeClickMonitor(std::function<void()> onClick) {
  // The monitor exists only after makeKeyEventHandler() has succeeded; called earlier, or without
  // global shortcuts, this gives none.
  if (!inputMonitor_) return nullptr;
  return std::make_unique<ClickMonitor>(*inputMonitor_, std::move(onClick));
}

std::unique_ptr<platform::MotionPreference> ApplicationServices::makeMotionPreference() {
  return std::make_unique<platform::PortalMotionPreference>();
}

// Each call wraps the one shared service in a new adapter, so dropping a copy's adapter leaves the
// service alone.
std::unique_ptr<ClipboardCopying> ApplicationServices::makeClipboard() {
  return std::make_unique<ClipboardCopyAdapter>(clipboardService());
}

platform::AccessibilityBus& ApplicationServices::accessibilityBus() {
  if (!accessibilityBus_) accessibilityBus_ = std::make_unique<platform::AtspiAccessibilityBus>();
  return *accessibilityBus_;
}

platform::Workspace& ApplicationServices::workspace() {
  if (!workspace_) workspace_ = std::make_unique<platform::X11Workspace>();
  return *workspace_;
}

// `done` is taken by value so that it lives in the coroutine frame across the co_await, when the
// caller's own function may be gone.
QCoro::Task<> ApplicationServices::readCaretText(std::function<void(std::optional<QString>)> done) {
  if (!caretReader_)
    caretReader_ = std::make_unique<delivery::CursorContextReader>(
        delivery::CursorContextReader::Platform{*probe_, accessibilityBus()});
  const std::optional<platform::RunningApplication> front = delivery::frontmostOtherApplication(workspace());
  // With no other application in front the reader is still asked, with an empty pid, and its
  // answer goes to `done` as it is, empty or not.
  std::optional<QString> text =
      co_await caretReader_->textBeforeCursor(front ? std::optional<int64_t>(front->pid) : std::nullopt);
  done(std::move(text));
}

std::unique_ptr<SelectionReading> ApplicationServices::makeSelectionReader() {
  return std::make_unique<SelectionReaderAdapter>(
      delivery::SelectionReader::Platform{workspace(), *probe_, accessibilityBus()});
}

// The relay access is passed as a raw pointer and stays owned here, whereas the service itself
// belongs to the returned adapter.
std::unique_ptr<DeepContextGathering> ApplicationServices::makeDeepContextService() {
  return std::make_unique<DeepContextAdapter>(std::make_unique<delivery::DeepContextService>(
      delivery::DeepContextService::Platform{workspace(), *probe_, accessibilityBus()}, relayAccess_.get()));
}

std::optional<QString> ApplicationServices::cachedUserHash() { return identity_->cachedUserHash(); }

const online::RelayConfig* ApplicationServices::relayConfig() { return relayConfig_.get(); }

UsageEventReporter* ApplicationServices::usageEventReporter() {
  if (!usageReporter_) {
    // The settings come first because the reporter takes a reference to them; they are also
    // declared first, so the reporter is destroyed before them. Later calls return the same
    // reporter, which remains owned here.
    usageSettings_ = std::make_unique<AppSettings>();
    usageReporter_ = std::make_unique<online::RelayUsageEventReporter>(
        *usageSettings_, *relayConfig_, *relayAuth_,
        appSupportDirectory() + u'/' + online::RelayUsageEventReporter::kFileName);
  }
  return usageReporter_.get();
}

// Looks the window up afresh on every call and keeps only the id and name; the pid matters just to
// the caret reader.
std::optional<FocusedAppInfo> ApplicationServices::frontmostOtherApplication() {
  std::optional<platform::RunningApplication> app = delivery::frontmostOtherApplication(workspace());
  if (!app) return std::nullopt;
  return FocusedAppInfo{app->id, app->name};
}

}  // namespace sorvane
