// Termination and the auxiliary commands: settings, history, About, log export, user guide, tutorial, quit.
#include "src/shell/AppDelegate.h"

#include "src/core/DiagnosticsService.h"
#include "src/online/RelayConfig.h"
#include "src/online/UsageEventBuilder.h"
#include "src/online/UsageEventReporter.h"
#include "src/ui/panels/BringToFront.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "src/ui/setup/AboutView.h"
#include "src/ui/setup/SetupWindowController.h"
#include "platform/BundleInfo.h"
#include "src/ui/setup/MoveByBackground.h"
#include "src/ui/setup/UsageConsentWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileDialog>
#include <QUrl>
#include <QVBoxLayout>

#include <vector>

namespace sorvane {

namespace {
// Shuts the application down in a set order and opens its auxiliary windows. Quitting runs from
// quitApp through applicationShouldTerminate, which lets prepareForTermination run once, and ends
// in the terminationRequested signal. The settings and history windows are built on first use and
// kept until shutdown, while a closed About window is built again. The on… callbacks set on these
// windows reach the delegate through a QPointer, so a late call does nothing.
const char kUserGuideAddress[] = "https://www.sorvane.com/guide";
}  // namespace

// --- termination ---

void AppDelegate::applicationShouldTerminate() {
  // The flag is set before the work starts, so a second request, even one raised during the
  // cleanup itself, returns at once.
  if (terminationPrepared_) return;
  terminationPrepared_ = true;
  prepareForTermination();
}

// The order matters: closing the settings may still abort a dictation, which needs the voice input
// and the usage builders. Only then are the keys stopped, the usage stored, the sound restored and
// the voice input cleaned up.
void AppDelegate::prepareForTermination() {
  if (settingsWindow_) {
    if (QWidget* window = settingsWindow_->window()) window->hide();
    // Hiding a widget sends no close event in Qt, so the callback is called by hand. It leads to
    // settingsWindowDidClose, which ends a running dictation if its settings changed.
    if (settingsWindow_->onClose) settingsWindow_->onClose();
    settingsWindow_.reset();
  }
  if (historyWindow_) {
    historyWindow_->hide();
    historyWindow_.reset();
  }
  setupWindow_.reset();
  if (usageConsentWindow_) {
    usageConsentWindow_->close();
    usageConsentWindow_.reset();
  }
  // Stopped before the flush, so that a key press can't begin a dictation after the builders have
  // been collected.
  if (keyEventHandler_) keyEventHandler_->stop();
  flushUsageAtShutdown();
  // A dictation that is still running muted the output; ending the process must not leave it muted.
  systemAudioMuter_->unmute();
  if (voiceInput_) voiceInput_->cleanup();
}

void AppDelegate::flushUsageAtShutdown() {
  std::vector<std::shared_ptr<UsageEventBuilder>> builders;
  // Each builder is taken out of its member as it is collected, so later code finds null there and
  // can't report the same dictation twice. Both can be set at once: one dictation being finalized
  // while another is current.
  if (finalizingUsageBuilder_) builders.push_back(std::exchange(finalizingUsageBuilder_, nullptr));
  if (currentUsageBuilder_) builders.push_back(std::exchange(currentUsageBuilder_, nullptr));
  std::vector<UsageEvent> events;
  // finalizeUsage may yield no event for a builder; such a builder is simply left out.
  for (const auto& builder : builders)
    if (std::optional<UsageEvent> event = finalizeUsage(*builder)) events.push_back(std::move(*event));
  if (events.empty()) return;
  UsageEventReporter* reporter = env_.services.usageEventReporter();
  // The builders have already been taken, so without a reporter their events are dropped.
  if (!reporter) return;
  // Queued here on the main thread without an upload; only the file write runs on, for at most 3 s. The events
  // that reach the file are sent after the next launch.
  for (UsageEvent& event : events) reporter->appendIfAccepting(std::move(event));
  // A timeout is only logged; the shutdown goes on without the confirmation.
  if (!reporter->waitUntilStored(std::chrono::seconds(3))) logger_.error("Usage event enqueue timed out at shutdown");
}

// The cleanup is complete before receivers of the signal run. A repeated call skips the cleanup
// but emits the signal again.
void AppDelegate::quitApp() {
  applicationShouldTerminate();
  emit terminationRequested();
}

// --- settings window ---

void AppDelegate::showSettingsWindow() {
  const bool dictating =
      appState_.kind == AppState::Kind::recording || appState_.kind == AppState::Kind::handsFreeRecording;
  // Taken on each call, even if the window already exists. Outside a dictation it is empty, which
  // tells settingsWindowDidClose that there is nothing to compare.
  settingsFingerprintAtOpen_ = dictating ? std::optional(appSettings_.sessionSettingsFingerprint()) : std::nullopt;
  if (!settingsWindow_) {
    QPointer<AppDelegate> self(this);
    // The lambdas below keep this reference, so the services must outlive the settings window.
    AppServices& services = env_.services;
    SettingsServices settingsServices{env_.defaults, usageDashboard_, *displays_,
                                      [&services] { return services.cachedUserHash(); },
                                      services.permissionPlatform()};
    settingsServices.audioDevices = services.settingsAudioDevices();
    settingsServices.inputMonitor = services.settingsInputMonitor();
    settingsServices.scheduler = services.settingsScheduler();
    // The reporter is looked up at the time of the call, since it may be null.
    settingsServices.refreshUsageConsent = [&services] {
      if (UsageEventReporter* reporter = services.usageEventReporter()) reporter->refreshConsent();
    };
    settingsWindow_ = std::make_unique<SettingsWindowController>(std::move(settingsServices));
    settingsWindow_->onLivePreviewSettingsChange = [self] {
      if (self) self->livePreviewSettingsChanged();
    };
    settingsWindow_->onClose = [self] {
      if (self) self->settingsWindowDidClose();
    };
    settingsWindow_->onWakeWordChanged = [self](bool editing) {
      if (self) self->wakeWordEditingChanged(editing);
    };
    settingsWindow_->onPreRollChanged = [self] {
      if (self) self->preRollSettingChanged();
    };
    settingsWindow_->onDockVisibilityChange = [self](bool show) {
      if (self) self->dockVisibilityChanged(show);
    };
    settingsWindow_->onGlossaryChange = [self] {
      if (self) self->glossaryChanged();
    };
  }
  // Outside the creation block because a window that is reused would otherwise show the picker as
  // it was last time.
  updateSettingsPicker();
  settingsWindow_->show();
}

void AppDelegate::livePreviewSettingsChanged() { livePreview().refreshEngineSupport(); }

void AppDelegate::wakeWordEditingChanged(bool editing) {
  isEditingWakeWord_ = editing;
  // A deliberate change gives idle capture a fresh set of recovery attempts, even after
  // handleUnexpectedAudioStop has given up. The editing flag is stored first, so the arming that
  // follows sees the new value.
  wakeWordRecoveryAttemptCount_ = 0;
  applyIdleCaptureArming();
}

// Clearing the count matters after idle capture has stopped for good: changing this setting is one
// way to get it tried again.
void AppDelegate::preRollSettingChanged() {
  wakeWordRecoveryAttemptCount_ = 0;
  applyIdleCaptureArming();
}

void AppDelegate::dockVisibilityChanged(bool show) {
  setActivationPolicy(show ? ActivationPolicy::regular : ActivationPolicy::accessory);
}

// The engine gets the new settings before the glossary is warmed up. A failed update is logged and
// the warm-up still runs; nothing touches the delegate after that second wait.
QCoro::Task<> AppDelegate::glossaryChanged() {
  QPointer<AppDelegate> self(this);
  const VoiceInputControl::Outcome outcome = co_await voiceInput().applyEngineSettings();
  if (!self) co_return;
  if (!outcome) logger_.error("Failed to update engine settings: %s", {outcome.error()});
  co_await voiceInput().warmUpGlossary();
}

// --- history panel ---

void AppDelegate::showHistoryPanel() {
  if (!historyWindow_) {
    QPointer<AppDelegate> self(this);
    historyWindow_ = std::make_unique<HistoryWindowController>(appSettings_, *displays_, env_.scheduler,
                                                              Clock::system());
    historyWindow_->onCopy = [self](const QString& text) {
      if (self) self->copyHistoryText(text);
    };
    historyWindow_->onDelete = [self](const QUuid& id) {
      if (self) self->historyService_.remove(id);
    };
    historyWindow_->onClearAll = [self] {
      if (self) self->historyService_.removeAll();
    };
    historyWindow_->allowsMotion = [self] {
      // Motion counts as allowed once the delegate is gone, as there is no bar left to ask.
      return !self || self->floatingWindow_->barState().allowsDecorativeMotion();
    };
    HistoryPanelState* state = &historyWindow_->state();
    // The panel state is the context object, so Qt drops this connection when the state is
    // destroyed and the raw pointer in the lambda is never used after that.
    connect(&historyService_, &TranscriptionHistoryService::recordsChanged, state,
            [this, state] { state->setRecords(historyService_.records()); });
    connect(state, &HistoryPanelState::visibleChanged, this,
            [this](bool visible) { floatingWindow_->barState().setHistoryPanelOpen(visible); });
  }
  // The signal above only reports later changes, so the current records are loaded on each
  // opening, the first included.
  historyWindow_->state().setRecords(historyService_.records());
  historyWindow_->show();
}

void AppDelegate::copyHistoryText(const QString& text) { env_.services.makeClipboard()->copy(text); }

// --- help, About, log export ---

void AppDelegate::openUserGuide() { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kUserGuideAddress))); }

// Works without blocking: open() returns at once, and the export starts from the fileSelected
// signal. Without diagnostics no dialog appears.
void AppDelegate::runExportLogs() {
  if (!env_.diagnostics) return;
  auto* dialog = new QFileDialog(nullptr, tr("Export Logs…"));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setNameFilter(tr("Plain text (*.txt)"));
  dialog->setDefaultSuffix(QStringLiteral("txt"));
  dialog->selectFile(QStringLiteral("sorvane-%1.txt")
                         .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm"))));
  // The dialog has no parent, so closing it is what frees it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // An accessory app becomes a regular one while the dialog is up. The earlier policy is
  // remembered here and restored on finished, which Qt emits for both saving and cancelling; an
  // app that was regular is left alone.
  const ActivationPolicy before = activationPolicy_;
  if (before != ActivationPolicy::regular) setActivationPolicy(ActivationPolicy::regular);
  QPointer<AppDelegate> self(this);
  connect(dialog, &QFileDialog::finished, this, [self, before] {
    if (self && before != ActivationPolicy::regular) self->setActivationPolicy(before);
  });
  connect(dialog, &QFileDialog::fileSelected, this, [self](const QString& path) {
    // Checked again because the application keeps running while the dialog is open.
    if (!self || path.isEmpty() || !self->env_.diagnostics) return;
    self->env_.diagnostics->exportLogs(path, self, [self, path](bool written) {
      if (self) self->logExportDidFinish(written, path);
    });
  });
  dialog->open();
  bringToFront(dialog);
}

void AppDelegate::logExportDidFinish(bool succeeded, const QString& path) {
  if (!succeeded) {
    logger_.error("Log export failed");
    return;
  }
  env_.services.makeFileManager()->showItem(path);
}

void AppDelegate::showAboutWindow() {
  if (aboutWindow_ && aboutWindow_->isVisible()) {
    bringToFront(aboutWindow_);
    return;
  }
  // A closed About window is only hidden, so the old one is freed before a new one is built. On
  // the first opening the pointer is null and delete does nothing.
  delete aboutWindow_.data();
  // CustomizeWindowHint turns off the default title bar hints, leaving the close button as the one
  // control asked for.
  auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
  window->setObjectName(QStringLiteral("AboutWindow"));
  window->setWindowTitle(tr("About %1").arg(AppSettings::productName()));
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  // May be null; the About view then gets the unknown environment.
  const online::RelayConfig* relay = env_.services.relayConfig();
  QPointer<AppDelegate> self(this);
  layout->addWidget(new AboutView(
      AboutView::Content{QApplication::windowIcon(), AppSettings::productName(), platform::mainBundle(),
                         relay ? relay->environment() : online::RelayConfig::kUnknown, env_.services.cachedUserHash()},
      [self](const QString& text) {
        if (self) self->env_.services.makeClipboard()->copy(text);
      },
      env_.scheduler, window));
  window->setFixedSize(AboutView::kSize);
  moveByBackground(*window);
  aboutWindow_ = window;
  bringToFront(window, *displays_);
}

// --- menu actions ---

void AppDelegate::openSettings() { showSettingsWindow(); }
void AppDelegate::openHistory() { showHistoryPanel(); }
void AppDelegate::pasteLastTranscript() { deliverLastTranscript(); }
// The empty callback means that nothing follows when the tutorial was opened from the menu.
void AppDelegate::showTutorial() { showTutorialWindow([] {}); }
void AppDelegate::showUserGuide() { openUserGuide(); }
void AppDelegate::exportLogs() { runExportLogs(); }
void AppDelegate::showAboutPanel() { showAboutWindow(); }

}  // namespace sorvane
