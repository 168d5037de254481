// The launch sequence: setup wizard or main start, engine start, tutorial, usage consent, the end of the start-up
// flow and the shortcut balloon.
#include "src/shell/AppDelegate.h"

#include "src/core/DiagnosticsService.h"
#include "src/online/RelayConfig.h"
#include "src/shell/StatusItem.h"
#include "src/ui/panels/BringToFront.h"
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "src/ui/setup/SetupWindowController.h"
#include "src/ui/setup/TutorialWindowController.h"
#include "src/ui/setup/UsageConsentWindowController.h"
#include "platform/UserDefaults.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>

#include <chrono>

namespace sorvane {

namespace {
constexpr std::chrono::seconds kBalloonVisibleFor{60};
// Counted across launches, since the count is kept in the stored settings.
constexpr int kBalloonShowLimit = 3;
}  // namespace

void AppDelegate::applicationDidFinishLaunching() { beginLaunch(); }

void AppDelegate::beginLaunch() {
  setActivationPolicy(ActivationPolicy::regular);
  logger_.info("Application launched");
  if (const online::RelayConfig* relay = env_.services.relayConfig()) relay->logSummary();
  interactionSounds();
  // Continues from the event loop, so that the launch call returns first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Because the delegate is the context object of the queued call, Qt drops the call if the
        // delegate is destroyed first.
        if (setupState_.isCompleted()) {
          startMain();
        } else {
          showSetupWindow();
        }
      },
      Qt::QueuedConnection);
}

void AppDelegate::showSetupWindow() {
  QPointer<AppDelegate> self(this);
  // The wizard reports its end through this callback, which goes on to startMain(). Until then
  // there are no menus, no voice bar wiring and no engine.
  setupWindow_ = std::make_unique<SetupWindowController>(
      std::make_unique<SetupViewModel>(env_.defaults, env_.services.permissionPlatform()), [self] {
        if (self) self->setupDidFinish();
      });
  // Before the wizard is finished there is no tray item or menu: closing it quits as "Quit" does. Queued, because
  // quitting releases the wizard whose close is still being handled.
  setupWindow_->onClose = [this, self] {
    logger_.info("Setup window closed before finishing — quitting");
    QMetaObject::invokeMethod(
        self, [self] { if (self) self->quitApp(); }, Qt::QueuedConnection);
  };
  presentSetupWindow();
}

bool AppDelegate::presentSetupWindow() {
  setActivationPolicy(ActivationPolicy::regular);
  // Serves the first showing and a later reopen alike: a window that exists is only brought
  // forward, not built again.
  if (!setupWindow_->window()) setupWindow_->show();
  QWidget* window = setupWindow_->window();
  if (!window) return false;
  bringToFront(window, *displays_);
  return true;
}

void AppDelegate::setupDidFinish() {
  // This runs inside the wizard's own callback, so the controller is handed to retireLater()
  // instead of being destroyed under the code that is calling.
  retireLater(std::move(setupWindow_));
  startMain();
}

bool AppDelegate::handleReopen() {
  // True leaves the reopen to the caller. False means the unfinished wizard was brought forward
  // and nothing else should open.
  if (setupState_.isCompleted() || !setupWindow_) return true;
  presentSetupWindow();
  return false;
}

// The order matters: the main menu exists before its shortcuts are attached to the panel, and the
// callbacks are wired before the engine starts, so that nothing it reports is missed.
void AppDelegate::startMain() {
  if (env_.diagnostics) env_.diagnostics->installCrashHandler();
  appSettings_.initializePresets();
  mainMenu_.reset(buildMainMenu());
  setupStatusItem();
  // The launch and the wizard ran with the regular policy; from here the user's Dock setting
  // decides.
  setActivationPolicy(appSettings_.showInDock() ? ActivationPolicy::regular : ActivationPolicy::accessory);

  wireFloatingWindow();
  wireVoiceInput();
  QPointer<AppDelegate> self(this);
  voiceInput().onWakeWordDetected = [self] {
    if (self) self->wakeWordDetected();
  };
  setupKeyEventHandler();
  wireVoiceInputCallbacks();

  FloatingWindowController& bar = *floatingWindow_;
  if (!bar.panel()) bar.buildPanel();
  // Without a global menu bar the main menu is never shown; its shortcuts still work in every window of ours.
  for (QAction* menu : mainMenu_->actions()) {
    // An entry of the bar without a submenu has no items to attach. Items without a shortcut are
    // passed over too, as they would gain nothing from being on the panel.
    if (!menu->menu()) continue;
    for (QAction* item : menu->menu()->actions()) {
      if (item->shortcut().isEmpty()) continue;
      item->setShortcutContext(Qt::ApplicationShortcut);
      bar.panel()->addAction(item);
    }
  }
  if (bar.follower()) bar.follower()->moveToMouseScreen();
  bar.panel()->orderFront();  // the panel never takes the keyboard focus

  // The loading state keeps dictation starts out, since beginCapture() accepts only idle and
  // recognizing. markEngineReady() ends it.
  setAppState(AppState::of(AppState::Kind::loading));
  startEngine();
}

QCoro::Task<> AppDelegate::startEngine() {
  QPointer<AppDelegate> self(this);
  co_await voiceInput().warmUpCapture();
  if (!self) co_return;

  VoiceInputControl::Outcome outcome = co_await voiceInput().startEngines();
  if (!self) co_return;
  if (outcome) {
    // A failure here replaces the outcome of the start, so both kinds of failure end in the single
    // error branch below.
    outcome = co_await voiceInput().applyEngineSettings();
    if (!self) co_return;
  }
  if (outcome) {
    logger_.info("Parlet started successfully");
    // Awaited before the state becomes idle, so the first dictation does not begin during the
    // glossary warm-up.
    co_await voiceInput().warmUpGlossary();
    if (!self) co_return;
  } else {
    logger_.error("Failed to start engine: %s", {outcome.error()});
    // The flow goes on after a failure: markEngineReady() finds no loading state and leaves the
    // error showing, while the tutorial and the consent question still follow.
    setAppState(AppState::failed(DictationAppError::modelLoadFailed(outcome.error())));
  }
  markEngineReady();
  if (appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::hasCompletedTutorial))) {
    runConsentStep();
  } else {
    showTutorialWindow([self] {
      if (self) self->runConsentStep();
    });
  }
}

void AppDelegate::markEngineReady() {
  if (appState_.kind != AppState::Kind::loading) return;
  setAppState(AppState::of(AppState::Kind::idle));
  logger_.info("All models loaded — ready");
}

void AppDelegate::showTutorialWindow(std::function<void()> then) {
  // With a tutorial already open the continuation runs right away; the open window keeps the one
  // it was given when it was made.
  if (tutorialWindow_) {
    if (!tutorialWindow_->window()) tutorialWindow_->buildWindow();
    if (QWidget* window = tutorialWindow_->window()) bringToFront(window, *displays_);
    then();
    return;
  }
  QPointer<AppDelegate> self(this);
  tutorialWindow_ = std::make_unique<TutorialWindowController>(&floatingWindow_->barState(), env_.defaults,
                                                              env_.scheduler);
  // The key handler's local monitors are switched on while the tutorial has the keyboard and off
  // again when it loses it.
  tutorialWindow_->onKeyWindowChange = [self](bool isKey) {
    if (self) self->tutorialKeyWindowChanged(isKey);
  };
  tutorialWindow_->onClose = [self, then = std::move(then)](bool completed) {
    if (self) self->tutorialDidClose(completed, then);
  };
  setActivationPolicy(ActivationPolicy::regular);
  if (!tutorialWindow_->window()) tutorialWindow_->buildWindow();
  if (QWidget* window = tutorialWindow_->window()) bringToFront(window, *displays_);
}

void AppDelegate::tutorialKeyWindowChanged(bool isKey) {
  if (keyEventHandler_) keyEventHandler_->setLocalMonitorsEnabled(isKey);
}

void AppDelegate::tutorialDidClose(bool completed, std::function<void()> then) {
  // Called from the tutorial's own close handler, hence the delayed release. The continuation came
  // in by value and does not depend on that window's closures.
  retireLater(std::move(tutorialWindow_));
  // A tutorial closed early leaves the setting unset, so it is shown again at the next launch.
  if (completed) appSettings_.defaults().setBool(QString::fromLatin1(SettingsKey::hasCompletedTutorial), true);
  setActivationPolicy(appSettings_.showInDock() ? ActivationPolicy::regular : ActivationPolicy::accessory);
  then();
}

void AppDelegate::runConsentStep() {
  // Once the question has been answered, yes or no, the flow passes straight on. Otherwise
  // finishStartupFlow() waits for the answer.
  if (appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::usageStatsConsentAsked))) {
    resumeUsageReporting();
    finishStartupFlow();
    return;
  }
  QPointer<AppDelegate> self(this);
  usageConsentWindow_ = std::make_unique<UsageConsentWindowController>();
  usageConsentWindow_->show([self](bool participate) {
    if (!self) return;
    self->usageConsentDidFinish(participate, [self] {
      if (self) self->finishStartupFlow();
    });
  });
  bringToFront(usageConsentWindow_->window(), *displays_);
}

void AppDelegate::resumeUsageReporting() {
  // The events left queued by an earlier run go out now, when the user allowed statistics.
  if (!appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::usageStatsConsentAsked)) ||
      !appSettings_.usageStatsEnabled())
    return;
  if (UsageEventReporter* reporter = env_.services.usageEventReporter()) reporter->flushIfEnabled();
}

void AppDelegate::usageConsentDidFinish(bool participate, std::function<void()> then) {
  QPointer<AppDelegate> self(this);
  // The answer arrives from inside the consent window's callback, so letting go of the window is
  // put off to the event loop.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (self) self->retireLater(std::move(self->usageConsentWindow_));
      },
      Qt::QueuedConnection);
  // Both settings are written before refreshConsent() is called, so the reporter finds the new
  // answer when it looks.
  appSettings_.defaults().setBool(QString::fromLatin1(SettingsKey::usageStatsEnabled), participate);
  appSettings_.defaults().setBool(QString::fromLatin1(SettingsKey::usageStatsConsentAsked), true);
  logger_.info("Usage stats notice shown (enabled=%{bool}d)", {participate ? "true" : "false"});
  if (UsageEventReporter* reporter = env_.services.usageEventReporter()) reporter->refreshConsent();
  then();
}

void AppDelegate::finishStartupFlow() {
  // The consent step can be reached more than once when the tutorial is shown again; the panels
  // and the balloon belong to the first pass only.
  if (startupFlowCompleted_) return;
  startupFlowCompleted_ = true;
  showShortcutBalloonIfNeeded();
  if (appSettings_.isHistoryPanelVisible()) showHistoryPanel();
  if (appSettings_.showSettingsPanelOnStartup() && !settingsWindow_) showSettingsWindow();
  applyIdleCaptureArming();
}

void AppDelegate::showShortcutBalloonIfNeeded() {
  const QString key = QString::fromLatin1(SettingsKey::balloonShowCount);
  const qint64 shown = appSettings_.defaults().integerValue(key);
  // A launch that ended in an error shows no balloon and uses up none of the showings. Example: a
  // stored 2 becomes 3 and the balloon appears; at the next launch 3 meets the limit and it stays
  // away.
  if (shown >= kBalloonShowLimit || appState_.kind != AppState::Kind::idle) return;
  appSettings_.defaults().setInteger(key, shown + 1);
  setShortcutBalloonVisible(true);
  QPointer<AppDelegate> self(this);
  balloonDismissTimer_ = env_.scheduler.singleShot(kBalloonVisibleFor, [self] {
    if (self) self->hideShortcutBalloonAfterTimeout();
  });
}

void AppDelegate::hideShortcutBalloonAfterTimeout() {
  balloonDismissTimer_.reset();
  setShortcutBalloonVisible(false);
}

void AppDelegate::dismissShortcutBalloon() {
  // Dropping the timer keeps an old timeout from hiding a balloon shown later.
  balloonDismissTimer_.reset();
  if (floatingWindow_->barState().showBalloon()) setShortcutBalloonVisible(false);
}

void AppDelegate::setShortcutBalloonVisible(bool visible) { floatingWindow_->barState().setShowBalloon(visible); }

}  // namespace sorvane
