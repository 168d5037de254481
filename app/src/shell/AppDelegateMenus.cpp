// The status item and its menu, the microphone menu, the main menu bar and the voice bar's buttons.
#include "src/shell/AppDelegate.h"

#include "src/ui/panels/BalloonWindowController.h"

#include "src/shell/SchedulerDelay.h"
#include "src/shell/StatusItem.h"
#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <chrono>

namespace sorvane {

namespace {
// Used when the system default microphone changes, between dropping the old capture and opening a
// new one.
constexpr std::chrono::milliseconds kRestartPause{100};

QAction* addItem(QMenu* menu, const QString& title, std::function<void()> action,
                 const QKeySequence& key = QKeySequence()) {
  QAction* item = menu->addAction(title);
  if (!key.isEmpty()) item->setShortcut(key);
  // The menu is the context of the connection, so the action cannot be called once the menu is
  // gone. What the action refers to is its own concern, which is why callers pass guarded lambdas.
  QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
  return item;
}

// Calls a slot of the widget that has the keyboard focus (the edit commands of the text widgets).
void sendToFocusWidget(const char* slot) {
  // The slot is looked up by name at run time. A focused widget without it does nothing beyond
  // Qt's warning, and with no focus the command is dropped.
  if (QWidget* focus = QApplication::focusWidget()) QMetaObject::invokeMethod(focus, slot);
}

// Titles are shown without mnemonics, so a literal ampersand is doubled.
QString menuText(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
}  // namespace

// --- status item ---

void AppDelegate::setupStatusItem() {
  statusItem_ = std::make_unique<StatusItem>(env_.services.makeTrayIcon());
  statusItem_->setImage(StatusImage::idle);
  if (!statusItem_->isTrayAvailable()) {
    logger_.notice("No system tray on this desktop; the voice bar's menu stands in for the tray menu");
  }
  // The tray and the voice bar each get a menu of their own, built from the same code, so the bar
  // offers everything the tray does on desktops without one.
  statusItem_->setMenu(buildStatusMenu());
  floatingWindow_->setContextMenu(buildStatusMenu());
  // Connected before the first values are queued below, so a change arriving in between is not
  // missed.
  connect(audioDeviceManager_.get(), &InputDeviceList::availableDevicesChanged, this,
          &AppDelegate::inputDevicesChanged);
  connect(audioDeviceManager_.get(), &InputDeviceList::defaultInputDeviceNameChanged, this,
          &AppDelegate::defaultInputDeviceChanged);
  // Like a subscription, both handlers also hear the current values once.
  QMetaObject::invokeMethod(this, &AppDelegate::inputDevicesChanged, Qt::QueuedConnection);
  QMetaObject::invokeMethod(this, &AppDelegate::defaultInputDeviceChanged, Qt::QueuedConnection);
}

void AppDelegate::rebuildMenus() {
  // Menus are replaced as a whole because device names, the default's name and the check marks are
  // fixed when they are built. The status item may not exist yet; the voice bar is expected to.
  if (statusItem_) statusItem_->setMenu(buildStatusMenu());
  floatingWindow_->setContextMenu(buildStatusMenu());
}

QMenu* AppDelegate::buildStatusMenu() {
  auto* menu = new QMenu;
  QPointer<AppDelegate> self(this);
  // Turns a member function into a menu action that does nothing once the delegate is gone, since
  // the menus may outlive it.
  auto call = [self](void (AppDelegate::*member)()) {
    return [self, member] {
      if (self) (self.data()->*member)();
    };
  };
  addItem(menu, tr("Settings…"), call(&AppDelegate::openSettings), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  menu->addSeparator();
  QMenu* microphone = buildMicrophoneMenu();
  microphone->setTitle(tr("Microphone"));
  // addMenu() does not take ownership, so the parent is set by hand. The window flags are passed
  // again because setParent() without them would turn the popup into a plain child widget.
  microphone->setParent(menu, microphone->windowFlags());
  menu->addMenu(microphone);
  menu->addSeparator();
  addItem(menu, tr("View History"), call(&AppDelegate::openHistory));
  addItem(menu, tr("Paste Last Transcript"), call(&AppDelegate::pasteLastTranscript));
  menu->addSeparator();
  addItem(menu, tr("Show Tutorial"), call(&AppDelegate::showTutorial));
  QMenu* help = buildHelpMenu();
  help->setParent(menu, help->windowFlags());
  menu->addMenu(help);
  addItem(menu, tr("About %1").arg(AppSettings::productName()), call(&AppDelegate::showAboutPanel));
  menu->addSeparator();
  addItem(menu, tr("Quit"), call(&AppDelegate::quitApp), QKeySequence(Qt::CTRL | Qt::Key_Q));
  return menu;
}

QMenu* AppDelegate::buildHelpMenu() {
  auto* menu = new QMenu(tr("Help"));
  QPointer<AppDelegate> self(this);
  addItem(menu, tr("User Guide"), [self] {
    if (self) self->showUserGuide();
  });
  addItem(menu, tr("Export Logs…"), [self] {
    if (self) self->exportLogs();
  });
  return menu;
}

QMenu* AppDelegate::buildMicrophoneMenu() {
  auto* menu = new QMenu;
  // No stored uid means automatic selection. That is kept apart from a stored uid whose device is
  // missing, in which case no entry is checked at all.
  const std::optional<QString> stored =
      appSettings_.defaults().stringValue(QString::fromLatin1(SettingsKey::selectedMicrophoneUID));
  QPointer<AppDelegate> self(this);
  QAction* automatic =
      addItem(menu, menuText(tr("Auto-detect (%1)").arg(audioDeviceManager_->defaultInputDeviceName())), [self] {
        // An empty choice removes the stored uid, so the system default is followed from then on.
        if (self) self->selectMicrophone(std::nullopt);
      });
  automatic->setCheckable(true);
  automatic->setChecked(!stored);
  menu->addSeparator();
  for (const InputDevice& device : audioDeviceManager_->availableDevices()) {
    // The uid is copied into the action, because the device reference is valid only for this round
    // of the loop.
    QAction* item = addItem(menu, menuText(device.name), [self, uid = device.uid] {
      if (self) self->selectMicrophone(uid);
    });
    item->setData(device.uid);
    item->setCheckable(true);
    item->setChecked(stored && *stored == device.uid);
  }
  return menu;
}

// --- microphone choice and device changes ---

void AppDelegate::selectMicrophone(const std::optional<QString>& uid) {
  const QString key = QString::fromLatin1(SettingsKey::selectedMicrophoneUID);
  if (uid) {
    appSettings_.defaults().setString(key, *uid);
  } else {
    // The key is removed, not set to an empty string, because restartForDefaultDeviceChange()
    // takes its mere presence as a fixed choice.
    appSettings_.defaults().removeObject(key);
  }
  // Moves the check mark to the new choice in both menus.
  rebuildMenus();
  wakeWordRecoveryAttemptCount_ = 0;
  voiceInput().restartIdleCapture();
  logger_.info("Microphone changed to: %s", {uid.value_or(QStringLiteral("Auto-detect"))});
  // A hands-free session can run for long, so it moves to the new microphone at once. A
  // push-to-talk in progress is not restarted here.
  if (appState_.kind == AppState::Kind::handsFreeRecording) {
    logger_.info("Restarting hands-free recording with new microphone");
    restartHandsFreeForMicrophoneChange();
  }
}

void AppDelegate::inputDevicesChanged() { rebuildMenus(); }

void AppDelegate::defaultInputDeviceChanged() {
  rebuildMenus();
  // The sound server republishes its state on unrelated events; only a different default source is a change. A
  // repeat would cancel a running push-to-talk and drop its audio.
  // Compared by uid: two alike headsets share a name.
  const QString uid = audioDeviceManager_->defaultInputDeviceUid();
  if (lastDefaultInputUid_ == uid) return;
  // Example: a headset becomes the default and its uid is stored; when the server repeats the same
  // default a second later, the comparison above returns before anything is restarted.
  lastDefaultInputUid_ = uid;
  restartForDefaultDeviceChange();
  wakeWordRecoveryAttemptCount_ = 0;
  if (voiceInput_) voiceInput_->restartIdleCapture();
}

void AppDelegate::restartForDefaultDeviceChange() {
  // With a microphone chosen by hand the system default plays no part, so the running dictation is
  // left alone.
  if (appSettings_.defaults().contains(QString::fromLatin1(SettingsKey::selectedMicrophoneUID))) return;
  if (appState_.kind == AppState::Kind::recording) {
    logger_.info("Default input device changed during PTT — restarting audio capture");
    restartPushToTalkForDefaultDevice();
  } else if (appState_.kind == AppState::Kind::handsFreeRecording) {
    logger_.info("Default input device changed during hands-free — restarting recording");
    restartHandsFreeForDefaultDevice();
  }
}

// Moves a running hands-free dictation to another microphone: end the stream, drop the capture,
// apply the engine settings, capture again, stream again. The state stays handsFreeRecording
// throughout, which is how a stop or cancel made during one of the waits is noticed.
QCoro::Task<> AppDelegate::restartHandsFree(bool afterDefaultDeviceChange) {
  const char* ended = afterDefaultDeviceChange ? "Session ended during device-change restart — not resuming"
                                               : "Session ended during microphone-change restart — not resuming";
  const char* failed = afterDefaultDeviceChange ? "Failed to restart hands-free recording: %s"
                                                : "Failed to restart recording: %s";
  QPointer<AppDelegate> self(this);
  co_await voiceInput().stopStreaming();
  if (!self) co_return;
  voiceInput().cancelRecording();
  if (afterDefaultDeviceChange) {
    co_await SchedulerDelay(env_.scheduler, kRestartPause);
    if (!self) co_return;
  }
  // The user may have ended the dictation while the stream was closing or during the pause. Going
  // on would open the microphone for a dictation that no longer exists.
  if (appState_.kind != AppState::Kind::handsFreeRecording) {
    logger_.info(ended);
    co_return;
  }
  VoiceInputControl::Outcome outcome = co_await voiceInput().applyEngineSettings();
  if (!self) co_return;
  // Looked at again because applying the settings is another wait in which the dictation can end.
  if (outcome && appState_.kind != AppState::Kind::handsFreeRecording) {
    logger_.info(ended);
    co_return;
  }
  if (outcome) {
    // From here until the microphone answers, stop and cancel are only noted. The cancel is
    // honoured right below; the stop waits until streaming runs again.
    auto starting = startCapture(/*livePushToTalk=*/false);
    outcome = co_await starting;
    if (!self) co_return;
    if (outcome && abortIfAskedWhileStarting()) co_return;
  }
  if (outcome) {
    // The old timer is stopped first, which also sets the shown level to zero until the new
    // capture delivers one.
    stopLevelTimer();
    startLevelTimer();
    // The results still belong to this dictation's usage record, whatever dictation is current when they come.
    outcome = voiceInput().startStreaming(handsFreeResultHandler());
  }
  // Failures of the settings, the capture and the streaming all meet here and end the dictation.
  if (!outcome) {
    logger_.error(failed, {outcome.error()});
    stopAfterStart_ = false;
    abortDictation();
    co_return;
  }
  logger_.info(afterDefaultDeviceChange ? "Hands-free recording restarted with new default device"
                                        : "Hands-free recording restarted with new microphone");
  // Comes last because stopping hands-free ends the stream, which must have been started by then.
  stopIfAskedWhileStarting();
}

QCoro::Task<> AppDelegate::restartHandsFreeForMicrophoneChange() { return restartHandsFree(false); }

QCoro::Task<> AppDelegate::restartHandsFreeForDefaultDevice() { return restartHandsFree(true); }

// The push-to-talk counterpart, with no stream to end. What was said before the change is dropped
// with the old capture, and recognition gets only the audio recorded after the restart.
QCoro::Task<> AppDelegate::restartPushToTalkForDefaultDevice() {
  QPointer<AppDelegate> self(this);
  voiceInput().cancelRecording();
  co_await SchedulerDelay(env_.scheduler, kRestartPause);
  if (!self) co_return;
  // A key released during the pause has already moved the state to recognizing or idle, so the
  // capture is not opened again.
  if (appState_.kind != AppState::Kind::recording) {
    logger_.info("Session ended during device-change restart — not resuming");
    co_return;
  }
  auto starting = startCapture(/*livePushToTalk=*/true);
  const VoiceInputControl::Outcome outcome = co_await starting;
  if (!self) co_return;
  if (!outcome) {
    logger_.error("Failed to restart PTT recording: %s", {outcome.error()});
    stopAfterStart_ = false;
    abortAfterStart_ = false;
    co_return;
  }
  // Checked before the stop, so a cancel made while the microphone opened is not turned into a
  // recognition.
  if (abortIfAskedWhileStarting()) co_return;
  stopLevelTimer();
  startLevelTimer();
  logger_.info("PTT recording restarted with new default device");
  stopIfAskedWhileStarting();
}

// --- main menu ---

QMenuBar* AppDelegate::buildMainMenu() {
  // The bar has no parent; the caller takes ownership, as startMain() does through mainMenu_. It
  // also reads the shortcuts from here, so an item given one works in the voice bar's window too.
  auto* bar = new QMenuBar;
  QPointer<AppDelegate> self(this);
  auto call = [self](void (AppDelegate::*member)()) {
    return [self, member] {
      if (self) (self.data()->*member)();
    };
  };
  const QString product = AppSettings::productName();

  QMenu* app = bar->addMenu(product);
  addItem(app, tr("About %1").arg(product), call(&AppDelegate::showAboutPanel));
  app->addSeparator();
  addItem(app, tr("Settings…"), call(&AppDelegate::openSettings), QKeySequence(Qt::CTRL | Qt::Key_Comma));
  app->addSeparator();
  addItem(app, tr("Hide %1").arg(product), call(&AppDelegate::hideOurWindows), QKeySequence(Qt::CTRL | Qt::Key_H));
  // Hiding other applications' windows is not something an X11 client may do.
  addItem(app, tr("Hide Others"), [] {}, QKeySequence(Qt::ALT | Qt::CTRL | Qt::Key_H))->setEnabled(false);
  app->addSeparator();
  addItem(app, tr("Quit %1").arg(product), call(&AppDelegate::quitApp), QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* edit = bar->addMenu(tr("Edit"));
  // The edit commands name a slot and let the focused widget carry it out, so one menu serves all
  // text fields without knowing them.
  addItem(edit, tr("Undo"), [] { sendToFocusWidget("undo"); }, QKeySequence(Qt::CTRL | Qt::Key_Z));
  addItem(edit, tr("Redo"), [] { sendToFocusWidget("redo"); }, QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_Z));
  edit->addSeparator();
  addItem(edit, tr("Cut"), [] { sendToFocusWidget("cut"); }, QKeySequence(Qt::CTRL | Qt::Key_X));
  addItem(edit, tr("Copy"), [] { sendToFocusWidget("copy"); }, QKeySequence(Qt::CTRL | Qt::Key_C));
  addItem(edit, tr("Paste"), [] { sendToFocusWidget("paste"); }, QKeySequence(Qt::CTRL | Qt::Key_V));
  edit->addSeparator();
  addItem(edit, tr("Paste Last Transcript"), call(&AppDelegate::pasteLastTranscript),
          QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_V));
  edit->addSeparator();
  addItem(edit, tr("Select All"), [] { sendToFocusWidget("selectAll"); }, QKeySequence(Qt::CTRL | Qt::Key_A));

  QMenu* view = bar->addMenu(tr("View"));
  addItem(view, tr("View History"), call(&AppDelegate::openHistory), QKeySequence(Qt::CTRL | Qt::Key_Y));

  QMenu* window = bar->addMenu(tr("Window"));
  addItem(window, tr("Minimize"), [] {
    // There is no active window while another application is in front, and the command then does
    // nothing.
    if (QWidget* active = QApplication::activeWindow()) active->showMinimized();
  }, QKeySequence(Qt::CTRL | Qt::Key_M));
  addItem(window, tr("Zoom"), [] {
    if (QWidget* active = QApplication::activeWindow()) {
      active->isMaximized() ? active->showNormal() : active->showMaximized();
    }
  });
  window->addSeparator();
  addItem(window, tr("Bring All to Front"), [] {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      // Windows that were hidden stay hidden; this changes the stacking order only.
      if (top->isVisible()) top->raise();
    }
  });

  QMenu* help = bar->addMenu(tr("Help"));
  addItem(help, tr("Show Tutorial"), call(&AppDelegate::showTutorial));
  help->addSeparator();
  addItem(help, tr("User Guide"), call(&AppDelegate::showUserGuide), QKeySequence(Qt::CTRL | Qt::Key_Question));
  addItem(help, tr("Export Logs…"), call(&AppDelegate::exportLogs));
  return bar;
}

void AppDelegate::hideOurWindows() {
  // The voice bar stays, and with it the notice balloon above it (its state, not this, decides when it goes).
  // The history panel's controller records it as hidden (the bar's button and the stored visibility follow).
  if (historyWindow_ && historyWindow_->state().isVisible()) historyWindow_->hide();
  // With no balloon the pointer is null and matches none of the windows in the loop, so only the
  // voice bar is spared.
  const QWidget* balloon = floatingWindow_->balloonWindow() ? floatingWindow_->balloonWindow()->panel() : nullptr;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The history panel is already hidden by its controller at this point, so the visibility test
    // passes over it.
    if (top->isVisible() && top != floatingWindow_->panel() && top != balloon) top->hide();
  }
}

// --- voice-bar buttons ---

void AppDelegate::toggleRecordingFromBar() {
  // One button serves as start and stop. From idle it starts hands-free, as there is no key to
  // hold; while loading, recognizing or in an error a press has no effect.
  switch (appState_.kind) {
    case AppState::Kind::recording:
    case AppState::Kind::handsFreeRecording:
      stopAndRecognize();
      return;
    case AppState::Kind::idle:
      if (isModalDialogShown()) return;  // it brought the dialog to the front
      startHandsFree();
      return;
    case AppState::Kind::loading:
    case AppState::Kind::recognizing:
    case AppState::Kind::error:
      return;
  }
}

void AppDelegate::toggleHistoryPanel() {
  if (historyWindow_ && historyWindow_->state().isVisible()) {
    // Visibility is asked of the panel's state and not of the pointer, because the controller
    // remains after the panel has been hidden.
    historyWindow_->hide();
  } else {
    showHistoryPanel();
  }
}

// A fresh menu for each call, so its devices and check marks are current; it has no parent, and
// the caller is responsible for it.
QMenu* AppDelegate::microphoneMenuForBar() { return buildMicrophoneMenu(); }

void AppDelegate::toggleLivePreview() {
  LivePreviewState& preview = livePreview();
  // Flips the dismissal of this session, so a second press brings the preview back.
  preview.setDismissedForSession(!preview.isDismissedForSession());
}

}  // namespace sorvane
