#pragma once
// The application's one coordinator. It owns every long-lived service and window controller, installs their
// callbacks, and keeps the single dictation state `appState`: every write of it is followed by refreshState(),
// which pushes it to the status icon, the voice bar, the key handler, the settings window and the idle-capture
// arming.
//
// The delegate's work is split by concern over several files:
//   AppDelegate.cpp            creation, refreshState, status icon, idle capture, wiring of the callbacks
//   AppDelegateLaunch.cpp      launch sequence: setup wizard, main start, engine start, tutorial, consent, balloon
//   AppDelegateMenus.cpp       status item, its menu, the microphone menu, the main menu bar, voice-bar buttons
//   AppDelegateShutdown.cpp    termination and the auxiliary commands (settings, history, About, export, guide)
//   AppDelegateDictation.cpp   the dictation state machine (key actions, push-to-talk, hands-free, delivery)
//   AppDelegateSelectEdit.cpp  select-to-edit
//   AppDelegateWatchdogs.cpp   silence watchdog, notices, recoveries, the settings-close check
//
// Services come in through AppServices, so tests run the delegate with fakes and an offscreen platform.
// Threads: a main-thread object; every member runs on the main thread. Closures it installs hold it through a
// QPointer and do nothing once it is gone. Coroutines re-check the state after every co_await.

#include "src/core/AppSettings.h"
#include "src/core/DictationStages.h"
#include "src/core/SetupState.h"
#include "src/core/TranscriptionHistoryService.h"
#include "src/core/Types.h"
#include "src/core/UsageDashboardService.h"
#include "src/shell/AppServices.h"
#include "platform/Displays.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QCoro/QCoroTask>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QMenuBar;
class QWidget;

namespace sorvane {

namespace platform {
class SystemLog;
class UserDefaults;
}  // namespace platform

class DiagnosticsService;

class FloatingWindowController;
class HistoryWindowController;
class LivePreviewState;
class LivePreviewWindowController;
class SelectEditPillController;
class SettingsWindowController;
class SetupWindowController;
class StatusItem;
class TutorialWindowController;
class UsageConsentWindowController;
class UsageEventBuilder;
class UsageReporting;

// Regular: the application shows in the taskbar and window switchers; accessory: its windows skip them.
enum class ActivationPolicy { regular, accessory };

class AppDelegate : public QObject {
  Q_OBJECT
 public:
  // The armed select-to-edit session (owned by the select-to-edit flow). Shared with a running request, which
  // compares identities to drop a late answer.
  struct SelectEditSession {
    QString selection;
    bool isAwaitingReply = false;
  };
  class DeepContextCapture;

  struct Environment {
    AppServices& services;
    platform::UserDefaults& defaults;  // the settings store
    platform::Scheduler& scheduler;    // every timer of the delegate
    QString appSupportFolder;          // usage-stats.json lives here
    platform::SystemLog& log;          // where the delegate's logger writes
    DiagnosticsService* diagnostics;   // crash handler and log export; none in tests that need neither
  };

  explicit AppDelegate(Environment environment, QObject* parent = nullptr);
  ~AppDelegate() override;

  // --- application events ---
  void applicationDidFinishLaunching();
  // The reopen request (a second launch): true lets the default happen.
  bool handleReopen();
  // Runs prepareForTermination once; later calls do nothing.
  void applicationShouldTerminate();

  // --- state ---
  const AppState& appState() const { return appState_; }
  void refreshState();
  void updateStatusIcon();
  // The settings window's engine picker is disabled while a dictation or the engines' start is under way.
  void updateSettingsPicker();
  void applyIdleCaptureArming();
  QWidget* voiceBarWindow() const;
  ActivationPolicy activationPolicy() const { return activationPolicy_; }
  bool startupFlowCompleted() const { return startupFlowCompleted_; }

  // --- members (read by tests and the windows) ---
  AppSettings& appSettings() { return appSettings_; }
  FloatingWindowController& floatingWindow() { return *floatingWindow_; }
  StatusItem* statusItem() const { return statusItem_.get(); }
  QMenuBar* mainMenu() const { return mainMenu_.get(); }
  VoiceInputControl* voiceInputIfCreated() const { return voiceInput_.get(); }
  KeyControl* keyEventHandlerIfCreated() const { return keyEventHandler_.get(); }
  SettingsWindowController* settingsWindow() const { return settingsWindow_.get(); }
  HistoryWindowController* historyWindow() const { return historyWindow_.get(); }
  SetupWindowController* setupWindow() const { return setupWindow_.get(); }
  TutorialWindowController* tutorialWindow() const { return tutorialWindow_.get(); }
  UsageConsentWindowController* usageConsentWindow() const { return usageConsentWindow_.get(); }
  TranscriptionHistoryService& historyService() { return historyService_; }

  // --- menu actions ---
  void openSettings();
  void openHistory();
  void pasteLastTranscript();
  void showTutorial();
  void showUserGuide();
  void exportLogs();
  void showAboutPanel();
  void quitApp();
  void selectMicrophone(const std::optional<QString>& uid);

  // --- menus ---
  QMenu* buildStatusMenu();
  QMenu* buildHelpMenu();
  QMenu* buildMicrophoneMenu();
  QMenuBar* buildMainMenu();

 signals:
  // Asks the application to end its event loop (after prepareForTermination).
  void terminationRequested();

 private:
  friend struct AppDelegateTestAccess;  // the tests' window onto the private flows

  // Lazy members: created on first use and kept.
  VoiceInputControl& voiceInput();
  KeyControl& keyEventHandler();
  CuePlaying& interactionSounds();
  LivePreviewState& livePreview();
  LivePreviewWindowController& livePreviewWindow();
  SelectEditPillController& selectEditPill();

  void setActivationPolicy(ActivationPolicy policy);
  // Destroys a window controller from the event loop: the call may come from inside one of its own callbacks.
  template <class T>
  void retireLater(std::unique_ptr<T> controller) {
    if (!controller) return;
    std::shared_ptr<T> held(std::move(controller));
    QMetaObject::invokeMethod(this, [held] {}, Qt::QueuedConnection);
  }
  void setAppState(AppState state);  // the write plus refreshState()

  // --- wiring (AppDelegate.cpp) ---
  void wireFloatingWindow();
  void wireVoiceInput();
  void setupKeyEventHandler();
  void wireVoiceInputCallbacks();

  // --- launch (AppDelegateLaunch.cpp) ---
  void beginLaunch();
  void showSetupWindow();
  bool presentSetupWindow();
  void setupDidFinish();
  void startMain();
  QCoro::Task<> startEngine();
  void markEngineReady();
  void showTutorialWindow(std::function<void()> then);
  void tutorialKeyWindowChanged(bool isKey);
  void tutorialDidClose(bool completed, std::function<void()> then);
  void runConsentStep();
  void resumeUsageReporting();
  void usageConsentDidFinish(bool participate, std::function<void()> then);
  void finishStartupFlow();
  void showShortcutBalloonIfNeeded();
  void hideShortcutBalloonAfterTimeout();
  void dismissShortcutBalloon();
  void setShortcutBalloonVisible(bool visible);

  // --- status item and menus (AppDelegateMenus.cpp) ---
  void setupStatusItem();
  void rebuildMenus();
  void inputDevicesChanged();
  void defaultInputDeviceChanged();
  void restartForDefaultDeviceChange();
  QCoro::Task<> restartHandsFreeForMicrophoneChange();
  QCoro::Task<> restartHandsFreeForDefaultDevice();
  QCoro::Task<> restartPushToTalkForDefaultDevice();
  QCoro::Task<> restartHandsFree(bool afterDefaultDeviceChange);
  void hideOurWindows();
  void toggleRecordingFromBar();
  void toggleHistoryPanel();
  QMenu* microphoneMenuForBar();
  void toggleLivePreview();

  // --- shutdown and commands (AppDelegateShutdown.cpp) ---
  void prepareForTermination();
  void flushUsageAtShutdown();
  void showSettingsWindow();
  void showHistoryPanel();
  void livePreviewSettingsChanged();
  void wakeWordEditingChanged(bool editing);
  void preRollSettingChanged();
  void dockVisibilityChanged(bool show);
  QCoro::Task<> glossaryChanged();
  void copyHistoryText(const QString& text);
  void openUserGuide();
  void runExportLogs();
  void logExportDidFinish(bool succeeded, const QString& path);
  void showAboutWindow();

  // --- dictation (AppDelegateDictation.cpp) ---
  void handleKeyAction(KeyAction action);
  QCoro::Task<> startPushToTalk();
  QCoro::Task<> startHandsFree();
  void switchToHandsFree();
  // `keyReleasedAt`: when the key whose release asked for this stop went up, for the dictation's stage times.
  void stopAndRecognize(std::optional<DictationStages::Clock::time_point> keyReleasedAt = std::nullopt);
  void deliverLastTranscript();
  void wakeWordDetected();
  void partialTextChanged(const QString& text);
  void sessionStatusChanged(std::optional<VoiceSessionStatus> status);
  void engineDidChange(EngineKind kind);
  void microphonePreparingChanged(bool preparing);
  QCoro::Task<std::optional<DeepContextData>> provideDeepContext();
  bool isModalDialogShown();
  void abortDictation();  // the abort sequence: usage record, preview discarded, cancel, stop cue, unmute, idle
  void startLevelTimer();
  void stopLevelTimer();

  // Dictation internals.
  void dropRecognizingSession();
  // The start checks and the capture start shared by push-to-talk and hands-free; false when nothing started. The
  // state is the capture's at once; a stop or an abort asked while the capture starts waits for the start's end.
  QCoro::Task<bool> beginCapture(bool livePushToTalk, AppState::Kind captureState);
  // Starts the capture of the current dictation; while it is awaited, a stop or an abort waits (the two flags below).
  QCoro::Task<VoiceInputControl::Outcome> startCapture(bool livePushToTalk);
  // After a successful start: the abort (true: done, nothing more to do) or else the stop asked meanwhile, if any.
  bool abortIfAskedWhileStarting();
  void stopIfAskedWhileStarting();
  bool ensureMicrophonePermission();
  QCoro::Task<> runHandsFreeStop(std::shared_ptr<UsageEventBuilder> builder);
  QCoro::Task<> runPushToTalkStop(std::shared_ptr<UsageEventBuilder> builder, bool directInput,
                                  DictationStages stages);
  void handleRecognitionComplete(std::optional<RecognitionResult> result, std::shared_ptr<UsageEventBuilder> builder,
                                 bool directInput, DictationStages stages);
  void deliverTranscript(const RecognitionResult& result, const std::shared_ptr<UsageEventBuilder>& builder,
                         bool directInput, std::optional<DictationStages> stages = std::nullopt);
  void recordDeliveredUsage(UsageEventBuilder& builder, const RecognitionResult& result,
                            const std::optional<LLMCorrectionStats>& llm);
  void returnToIdleAfterRecognition();  // when still recognizing: preview finished, idle
  void startUsageBuilder();
  void finishUsageEvent(std::shared_ptr<UsageEventBuilder> builder);
  void finishUsageEventIfRecorded();
  // Stops and finalises the builder once: records it on the dashboard when it has segments and gives its event
  // when usage statistics are allowed (and the builder can build one).
  std::optional<UsageEvent> finalizeUsage(UsageEventBuilder& builder);
  void beginLivePreviewSession();
  void endLivePreviewSession(bool discard);
  void startDeepContextCapture();
  void cancelDeepContextCapture();
  void updateLevelMeter();
  bool directInputSelected() const;
  // With a dictation's stages, the delivery's start is marked in them and the delivery logs them.
  void deliverText(const QString& text, bool directInput, std::optional<DictationStages> stages = std::nullopt);
  // The handler of a hands-free stream's results, bound to the usage record current when it is made: the results
  // the stop flushes, after the dictation let go of that record, still count for it. Made once per stream start.
  std::function<void(RecognitionResult)> handsFreeResultHandler();

  // --- select-to-edit (AppDelegateSelectEdit.cpp) ---
  void armSelectEdit();
  void handleSelectEditInstruction(std::shared_ptr<SelectEditSession> session, const RecognitionResult& result,
                                   bool handsFree, std::shared_ptr<UsageEventBuilder> builder);
  QCoro::Task<> sendSelectEdit(std::shared_ptr<SelectEditSession> session, RecognitionResult result, bool handsFree,
                               std::shared_ptr<UsageEventBuilder> builder);
  SelectionReading* selectionReader();

  // --- watchdogs and recoveries (AppDelegateWatchdogs.cpp) ---
  void settingsWindowDidClose();
  void handleUnexpectedAudioStop();
  void streamingDidEnd(bool isUserFacingError);
  void showNotice(const QString& text);
  void dismissNotice();
  void startNoTranscriptWatchdog();
  void stopNoTranscriptWatchdog();
  void touchTranscriptTime();
  void checkTranscriptionSilence();
  QCoro::Task<> recoverHandsFreeSession();

  // Fields, in the order they are made.
  Environment env_;
  std::unique_ptr<platform::Displays> displays_;  // before every window that uses it
  AppSettings appSettings_;  // before the voice bar, whose balloon reads it
  std::unique_ptr<platform::MotionPreference> motionPreference_;  // followed by the voice bar
  std::unique_ptr<FloatingWindowController> floatingWindow_;
  std::unique_ptr<OutputMuting> systemAudioMuter_;
  std::unique_ptr<MicrophoneAccess> permissionService_;
  SetupState setupState_;
  std::unique_ptr<InputDeviceList> audioDeviceManager_;
  TranscriptionHistoryService historyService_;
  UsageDashboardService usageDashboard_;
  AppState appState_ = AppState::of(AppState::Kind::loading);
  platform::Logger logger_;

  std::unique_ptr<StatusItem> statusItem_;
  std::unique_ptr<QMenuBar> mainMenu_;
  std::unique_ptr<VoiceInputControl> voiceInput_;
  std::unique_ptr<KeyControl> keyEventHandler_;
  std::unique_ptr<CuePlaying> interactionSounds_;
  std::unique_ptr<LivePreviewState> livePreview_;
  std::unique_ptr<LivePreviewWindowController> livePreviewWindow_;
  std::unique_ptr<SelectEditPillController> selectEditPill_;
  std::shared_ptr<SelectEditSession> selectEdit_;
  std::unique_ptr<SetupWindowController> setupWindow_;
  std::unique_ptr<SettingsWindowController> settingsWindow_;
  std::unique_ptr<HistoryWindowController> historyWindow_;
  std::unique_ptr<TutorialWindowController> tutorialWindow_;
  std::unique_ptr<UsageConsentWindowController> usageConsentWindow_;
  QPointer<QWidget> aboutWindow_;
  std::shared_ptr<UsageEventBuilder> currentUsageBuilder_;
  std::shared_ptr<UsageEventBuilder> finalizingUsageBuilder_;
  std::optional<QString> settingsFingerprintAtOpen_;
  bool startupFlowCompleted_ = false;
  bool terminationPrepared_ = false;
  bool isEditingWakeWord_ = false;
  int wakeWordRecoveryAttemptCount_ = 0;
  int audioRecoveryAttemptCount_ = 0;
  // A capture start is awaited; a stop or an abort asked meanwhile is done once it ends.
  bool captureStarting_ = false;
  bool stopAfterStart_ = false;
  bool abortAfterStart_ = false;
  std::unique_ptr<platform::Timer> balloonDismissTimer_;
  std::unique_ptr<platform::Timer> noTranscriptionCheckTimer_;
  std::unique_ptr<platform::Timer> noticeDismissTimer_;
  std::unique_ptr<platform::Timer> audioLevelTimer_;
  std::optional<platform::Scheduler::TimePoint> lastTranscriptAt_;  // on the scheduler's clock
  std::shared_ptr<DeepContextCapture> deepContextTask_;
  std::unique_ptr<DeepContextGathering> deepContextService_;
  std::unique_ptr<SelectionReading> selectionReader_;
  bool selectionReaderMade_ = false;
  std::unique_ptr<QObject> noticeClickMonitor_;
  std::vector<std::unique_ptr<platform::Timer>> pendingDeliveries_;  // the 0.1 s deferred push-to-talk deliveries
  ActivationPolicy activationPolicy_ = ActivationPolicy::regular;
  std::unique_ptr<platform::TaskbarPresence> taskbarPresence_;
  std::optional<QString> lastDefaultInputUid_;
};

}  // namespace sorvane
