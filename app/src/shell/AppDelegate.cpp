/*
 * Builds the delegate's parts, connects them and spreads the dictation state among them. The
 * constructor makes what is needed from the start, while the accessors make the other parts on
 * first use and then return the same object. setAppState() stores a state and refreshState() hands
 * it on, skipping parts that do not exist yet, so a part made later must be given the current
 * state when it is wired. The wiring functions route callbacks from the voice bar, the voice input
 * and the key handler back into the delegate.
 */
#include "src/shell/AppDelegate.h"

#include "src/shell/StatusItem.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/panels/LivePreviewWindowController.h"
#include "src/ui/panels/SelectEditPillController.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "src/ui/setup/SetupWindowController.h"
#include "src/ui/setup/TutorialWindowController.h"
#include "src/ui/setup/UsageConsentWindowController.h"
#include "platform/linux/DBusFileManager.h"
#include "platform/linux/QtDisplays.h"
#include "platform/linux/QtTrayIcon.h"
#include "platform/linux/X11TaskbarPresence.h"

#include <QDir>
#include <QPointer>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

namespace sorvane {

// Members are initialised in the order the header declares them, not in the order written here.
// The voice bar takes references to the displays and the settings, so both must stay declared
// before it; that also destroys them after it.
AppDelegate::AppDelegate(Environment environment, QObject* parent)
    : QObject(parent),
      env_(environment),
      displays_(env_.services.makeDisplays()),
      appSettings_(env_.defaults),
      floatingWindow_(std::make_unique<FloatingWindowController>(*displays_, env_.scheduler, appSettings_)),
      systemAudioMuter_(env_.services.makeSystemAudioMuter()),
      permissionService_(env_.services.makePermissionService()),
      setupState_(env_.defaults),
      audioDeviceManager_(env_.services.makeAudioDeviceManager()),
      historyService_(env_.defaults),
      usageDashboard_(QDir(env_.appSupportFolder).filePath(QStringLiteral("usage-stats.json"))),
      logger_(QStringLiteral("AppDelegate"), env_.log) {}

std::unique_ptr<platform::Displays> AppServices::makeDisplays() { return std::make_unique<platform::QtDisplays>(); }
std::unique_ptr<platform::TaskbarPresence> AppServices::makeTaskbarPresence() {
  return std::make_unique<platform::X11TaskbarPresence>();
}
std::unique_ptr<platform::FileManager> AppServices::makeFileManager() {
  return std::make_unique<platform::DBusFileManager>();
}
std::unique_ptr<platform::TrayIcon> AppServices::makeTrayIcon() { return std::make_unique<platform::QtTrayIcon>(); }

AppDelegate::~AppDelegate() {
  // The About window is held by a QPointer, which does not own it, so it is deleted by hand. If
  // the window is already gone the pointer is null and the delete does nothing.
  delete aboutWindow_.data();
}

// --- lazy members ---

VoiceInputControl& AppDelegate::voiceInput() {
  // Calling this accessor creates the service. Code that must not bring it to life, such as
  // applyIdleCaptureArming(), tests voiceInput_ directly.
  if (!voiceInput_) voiceInput_ = env_.services.makeVoiceInput(appSettings_);
  return *voiceInput_;
}

KeyControl& AppDelegate::keyEventHandler() {
  if (!keyEventHandler_) keyEventHandler_ = env_.services.makeKeyEventHandler(appSettings_);
  return *keyEventHandler_;
}

CuePlaying& AppDelegate::interactionSounds() {
  if (!interactionSounds_) interactionSounds_ = env_.services.makeInteractionSounds(appSettings_);
  return *interactionSounds_;
}

LivePreviewState& AppDelegate::livePreview() {
  if (!livePreview_) {
    // The preview needs partial results that only the online engine streams, and that engine needs this device's
    // user hash; the local engine never gets a preview.
    AppServices& services = env_.services;
    // The check looks up the user hash each time it is called, so a hash that arrives after the
    // preview state was made still counts. It holds the services by reference, so they must
    // outlive the preview state.
    livePreview_ = std::make_unique<LivePreviewState>(appSettings_, env_.scheduler, [&services](EngineKind kind) {
      return kind == EngineKind::speechmatics && services.cachedUserHash().has_value();
    });
  }
  return *livePreview_;
}

LivePreviewWindowController& AppDelegate::livePreviewWindow() {
  if (!livePreviewWindow_) {
    QPointer<AppDelegate> self(this);
    // The window keeps asking for the bar's frame and widget through these functions instead of
    // holding values that go stale when the bar moves. The preview state passed by reference is
    // declared before the window in the header and is therefore destroyed after it.
    livePreviewWindow_ = std::make_unique<LivePreviewWindowController>(
        livePreview(), [self] { return self ? self->floatingWindow_->barFrame() : std::nullopt; },
        [self]() -> QWidget* { return self ? self->voiceBarWindow() : nullptr; }, *displays_);
  }
  return *livePreviewWindow_;
}

SelectEditPillController& AppDelegate::selectEditPill() {
  if (!selectEditPill_) {
    QPointer<AppDelegate> self(this);
    selectEditPill_ = std::make_unique<SelectEditPillController>(
        [self] { return self ? self->floatingWindow_->barFrame() : std::nullopt; },
        [self]() -> QWidget* { return self ? self->voiceBarWindow() : nullptr; }, *displays_, env_.scheduler);
  }
  return *selectEditPill_;
}

// --- state ---

void AppDelegate::setActivationPolicy(ActivationPolicy policy) {
  activationPolicy_ = policy;
  // The taskbar presence is made by the first policy change; until then the field's initial value,
  // regular, has not been applied to anything.
  if (!taskbarPresence_) taskbarPresence_ = env_.services.makeTaskbarPresence();
  taskbarPresence_->setShown(policy == ActivationPolicy::regular);
}

// There is no comparison with the old state: setting an equal one still runs the whole refresh,
// including the arming of idle capture.
void AppDelegate::setAppState(AppState state) {
  appState_ = std::move(state);
  refreshState();
}

namespace {
// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// out a newly added kind. The return after it covers a value outside the enumerators.
bool disablesPicker(AppState::Kind kind) {
  switch (kind) {
    case AppState::Kind::loading:
    case AppState::Kind::recording:
    case AppState::Kind::handsFreeRecording:
    case AppState::Kind::recognizing:
      return true;
    case AppState::Kind::idle:
    case AppState::Kind::error:
      return false;
  }
  return false;
}

StatusImage imageFor(AppState::Kind kind) {
  switch (kind) {
    case AppState::Kind::loading: return StatusImage::loading;
    case AppState::Kind::idle: return StatusImage::idle;
    case AppState::Kind::recording: return StatusImage::recording;
    case AppState::Kind::handsFreeRecording: return StatusImage::handsFreeRecording;
    case AppState::Kind::recognizing: return StatusImage::recognizing;
    case AppState::Kind::error: return StatusImage::error;
  }
  return StatusImage::none;
}
}  // namespace

void AppDelegate::refreshState() {
  updateStatusIcon();
  floatingWindow_->barState().setAppState(appState_);
  applyIdleCaptureArming();
  // The pointer is tested instead of calling keyEventHandler(), which would create the handler
  // during an early refresh. setupKeyEventHandler() passes on the state that was skipped here.
  if (keyEventHandler_) keyEventHandler_->setCurrentAppState(appState_);
  updateSettingsPicker();
}

void AppDelegate::updateSettingsPicker() {
  if (settingsWindow_) settingsWindow_->state().setPickerDisabled(disablesPicker(appState_.kind));
}

void AppDelegate::updateStatusIcon() {
  if (!statusItem_) return;
  statusItem_->setImage(imageFor(appState_.kind));
}

// Works out both idle captures afresh from the state, the settings and the startup flag, so it
// must run again when one of these changes. For example, idle after startup with pre-roll on, the
// microphone authorized and the wake word off gives standby true and listening false. Once
// recording begins, armable is false and both are switched off.
void AppDelegate::applyIdleCaptureArming() {
  // Idle capture belongs to a started voice input service; before the main start there is none to arm.
  if (!voiceInput_) return;
  const bool armable = appState_.kind == AppState::Kind::idle && startupFlowCompleted_;
  const bool standby = appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::preRollEnabled)) &&
                       armable && permissionService_->isMicrophoneAuthorized();
  const bool listening = appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::wakeWordEnabled)) &&
                         armable && !isEditingWakeWord_;
  voiceInput_->setPreRollStandby(standby);
  voiceInput_->setWakeWordDesired(listening);
  // One of the two calls is made on each pass, even when nothing has changed since the last one,
  // so a start or a stop can be repeated.
  if (listening) {
    voiceInput_->startWakeWordListening();
  } else {
    voiceInput_->stopWakeWordListening();
  }
}

QWidget* AppDelegate::voiceBarWindow() const { return floatingWindow_->panel(); }

// --- wiring ---

void AppDelegate::wireFloatingWindow() {
  QPointer<AppDelegate> self(this);
  FloatingWindowController& bar = *floatingWindow_;
  bar.onToggleRecording = [self] {
    if (self) self->toggleRecordingFromBar();
  };
  bar.onToggleHistory = [self] {
    if (self) self->toggleHistoryPanel();
  };
  bar.onOpenSettings = [self] {
    if (self) self->showSettingsWindow();
  };
  // The bar gets an empty menu, not a null pointer, when the delegate is gone.
  bar.onBuildMicrophoneMenu = [self]() -> QMenu* { return self ? self->microphoneMenuForBar() : new QMenu; };
  bar.onToggleLivePreview = [self] {
    if (self) self->toggleLivePreview();
  };
  if (!motionPreference_) motionPreference_ = env_.services.makeMotionPreference();
  // The factory may return null, and the bar then follows no motion preference. The object is
  // declared before the bar in the header, so it is destroyed after the bar that follows it.
  if (motionPreference_) bar.followMotionPreference(*motionPreference_);
  // No bracket around the bar's menus (onMenuOverCoveredScreen stays unset): menus already show above a
  // full-screen window on X11, and hiding the taskbar entry around them would only make it flicker.
}

void AppDelegate::wireVoiceInput() {
  QPointer<AppDelegate> self(this);
  VoiceInputControl& voice = voiceInput();
  voice.deepContextProvider = [self]() -> QCoro::Task<std::optional<DeepContextData>> {
    if (!self) co_return std::nullopt;
    co_return co_await self->provideDeepContext();
  };
  // Called only for its effect: it creates the preview window, and the preview state with it,
  // before partial text can arrive.
  livePreviewWindow();
  voice.onPartialText = [self](const QString& text) {
    if (self) self->partialTextChanged(text);
  };
  voice.onSessionStatus = [self](std::optional<VoiceSessionStatus> status) {
    if (self) self->sessionStatusChanged(status);
  };
  // The two preview flags reach the voice bar; the state objects signal only real changes.
  LivePreviewState& preview = livePreview();
  VoiceBarState& bar = floatingWindow_->barState();
  // The signals report changes only, so the present values are copied to the bar first. The second
  // flag is inverted on the way: a preview dismissed for the session is shown as not active.
  bar.setLivePreviewAvailable(preview.isEnabled());
  bar.setLivePreviewActive(!preview.isDismissedForSession());
  // With the delegate as context object, Qt drops these connections when it is destroyed, so the
  // lambdas can use a plain this where the stored callbacks need a QPointer.
  connect(&preview, &LivePreviewState::enabledChanged, this,
          [this](bool enabled) { floatingWindow_->barState().setLivePreviewAvailable(enabled); });
  connect(&preview, &LivePreviewState::dismissedForSessionChanged, this,
          [this](bool dismissed) { floatingWindow_->barState().setLivePreviewActive(!dismissed); });
}

void AppDelegate::setupKeyEventHandler() {
  QPointer<AppDelegate> self(this);
  KeyControl& keys = keyEventHandler();
  // The state and both callbacks are set before start(), so the first key event already finds them
  // in place.
  keys.setCurrentAppState(appState_);
  keys.onDismissBalloon = [self] {
    if (self) self->dismissShortcutBalloon();
  };
  keys.onAction = [self](KeyAction action) {
    if (self) self->handleKeyAction(action);
  };
  keys.start();
}

// Adds the remaining callbacks to the same service that wireVoiceInput() uses. The two functions
// fill different members, so neither overwrites what the other installed.
void AppDelegate::wireVoiceInputCallbacks() {
  QPointer<AppDelegate> self(this);
  VoiceInputControl& voice = voiceInput();
  voice.onEngineChanged = [self](EngineKind kind) {
    if (self) self->engineDidChange(kind);
  };
  voice.onUnexpectedStop = [self] {
    if (self) self->handleUnexpectedAudioStop();
  };
  voice.onMicrophonePreparingChange = [self](bool preparing) {
    if (self) self->microphonePreparingChanged(preparing);
  };
  voice.onStreamingEnded = [self](bool isUserFacingError) {
    if (self) self->streamingDidEnd(isUserFacingError);
  };
  voice.onRecognitionFailed = [self](const QString& description) {
    if (self) self->showNotice(description);
  };
  // The voice input may have no text delivery; the notice about a stopped delivery is then simply
  // not wired.
  if (TextDelivery* delivery = voice.clipboard()) {
    delivery->onDeliveryStopped = [self] {
      if (self)
        self->showNotice(tr("The text was not typed into another window: the window it was meant for lost the "
                            "focus. The rest is on the clipboard."));
    };
  }
}

}  // namespace sorvane
