// The dictation state machine: key actions, push-to-talk, hands-free, recognition and delivery, the live-preview
// session and deep context beside each dictation, the usage record and the level meter.
#include "src/shell/AppDelegate.h"

#include "src/core/TextLimits.h"
#include "src/online/UsageEventBuilder.h"
#include "src/online/UsageEventReporter.h"
#include "src/ui/panels/BringToFront.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/panels/SelectEditPillController.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <qcoro/qcorosignal.h>

using namespace std::chrono_literals;

namespace sorvane {

// The deep-context capture of one dictation: the gathered value once it is there. Cancelling it gives no value;
// whoever awaits it is woken either way.
class AppDelegate::DeepContextCapture : public QObject {
  Q_OBJECT
 public:
  bool isDone() const { return done_; }
  const std::optional<DeepContextData>& value() const { return value_; }
  // The first call wins and later ones do nothing, so a gathering that ends after a cancel cannot
  // put its value in. The value is stored before finished() goes out, because an awaiter may be
  // resumed inside the emit and read value() at once.
  void finish(std::optional<DeepContextData> value) {
    if (done_) return;
    done_ = true;
    value_ = std::move(value);
    emit finished();
  }
  // Wakes the awaiter empty-handed; a value that has already arrived stays as it is.
  void cancel() { finish(std::nullopt); }

 signals:
  void finished();

 private:
  bool done_ = false;
  std::optional<DeepContextData> value_;
};

namespace {

// Text for log lines. The error state carries its description in brackets, which are empty when no
// error is attached.
QString stateName(const AppState& state) {
  switch (state.kind) {
    case AppState::Kind::loading: return QStringLiteral("loading");
    case AppState::Kind::idle: return QStringLiteral("idle");
    case AppState::Kind::recording: return QStringLiteral("recording");
    case AppState::Kind::handsFreeRecording: return QStringLiteral("handsFreeRecording");
    case AppState::Kind::recognizing: return QStringLiteral("recognizing");
    case AppState::Kind::error:
      return QStringLiteral("error(%1)").arg(state.error ? state.error->errorDescription() : QString());
  }
  return QStringLiteral("unknown");
}

// An absent status stays absent, so sessionStatusChanged() passes the end of a status on to the
// preview as well as its start.
std::optional<LivePreviewStatus> previewStatus(std::optional<VoiceSessionStatus> status) {
  if (!status) return std::nullopt;
  switch (*status) {
    case VoiceSessionStatus::reconnecting: return LivePreviewStatus::reconnecting;
    case VoiceSessionStatus::formatting: return LivePreviewStatus::formatting;
    case VoiceSessionStatus::preparingDictionary: return LivePreviewStatus::preparingDictionary;
  }
  return std::nullopt;
}

}  // namespace

// --- key actions ---

void AppDelegate::handleKeyAction(KeyAction action) {
  // The two actions that begin a dictation from rest first ask about a modal dialog. Stop, switch
  // and cancel go through regardless, so a dictation already running can be ended while a dialog
  // is open.
  switch (action) {
    case KeyAction::startRecording:
      if (!isModalDialogShown()) startPushToTalk();
      return;
    case KeyAction::stopAndRecognize:
      // The release time goes along so that the stage times count from the key itself and not from
      // the moment this action was handled.
      stopAndRecognize(keyEventHandler().pushKeyReleasedAt());
      return;
    case KeyAction::startHandsFreeFromStandby:
      if (!isModalDialogShown()) startHandsFree();
      return;
    case KeyAction::startHandsFreeRecording:
      switchToHandsFree();
      return;
    case KeyAction::cancelRecording:
      abortDictation();
      return;
    case KeyAction::pasteLastTranscript:
      deliverLastTranscript();
      return;
  }
}

// More than a question: a true answer has also raised the dialog, so callers simply drop the
// start.
bool AppDelegate::isModalDialogShown() {
  QWidget* modal = QApplication::activeModalWidget();
  if (!modal) return false;
  logger_.info("Ignoring a dictation start while a modal dialog is shown (%{public}s)",
               {QString::fromLatin1(modal->metaObject()->className())});
  // The dialog comes to the front instead.
  bringToFront(modal);
  return true;
}

void AppDelegate::abortDictation() {
  // While startCapture() waits for the microphone there is no finished start to undo. The wish is
  // only noted here; abortIfAskedWhileStarting() calls this method again once captureStarting_ is
  // false.
  if (captureStarting_) {
    logger_.info("Dictation cancelled while the microphone starts — cancelling once it has");
    abortAfterStart_ = true;
    return;
  }
  // Hands-free text delivered before the cancel still counts, so the usage record is closed first.
  // A dictation with no segment yet leaves no record.
  finishUsageEventIfRecorded();
  endLivePreviewSession(/*discard=*/true);
  voiceInput().cancelRecording();
  interactionSounds().play(Cue::stop);
  systemAudioMuter_->unmute();
  stopLevelTimer();
  setAppState(AppState::of(AppState::Kind::idle));
}

// --- starts ---

void AppDelegate::dropRecognizingSession() {
  logger_.info("New dictation started while recognizing — dropping the previous session");
  voiceInput().cancelRecording();
  finishUsageEventIfRecorded();
  finalizingUsageBuilder_.reset();
  endLivePreviewSession(/*discard=*/true);
}

QCoro::Task<bool> AppDelegate::beginCapture(bool livePushToTalk, AppState::Kind captureState) {
  const AppState::Kind kind = appState_.kind;
  // A start is accepted from idle or, by dropping the old session, from recognizing. A second
  // press while recording, or a press during loading or after an error, returns false and changes
  // nothing.
  if (captureStarting_ || (kind != AppState::Kind::idle && kind != AppState::Kind::recognizing)) {
    if (livePushToTalk) logger_.debug("Ignoring fn press — state is %s", {stateName(appState_)});
    co_return false;
  }
  // Asked before anything is dropped or muted, so a refused start leaves a recognition under way
  // untouched.
  if (!ensureMicrophonePermission()) co_return false;
  if (kind == AppState::Kind::recognizing) dropRecognizingSession();
  // Has to come after dropRecognizingSession(), which resets selectEdit_, and before
  // startCapture(), which reads selectEdit_ to choose the edit mode.
  armSelectEdit();
  if (appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::muteWhenDictating))) systemAudioMuter_->mute();
  audioRecoveryAttemptCount_ = 0;
  wakeWordRecoveryAttemptCount_ = 0;
  // The dictation has begun for the keys from here: a release while the sound server answers is a stop, not lost.
  setAppState(AppState::of(captureState));
  // The delegate may be destroyed while the coroutine is suspended. Every co_await in this class
  // is therefore followed by a look at self before a member is touched.
  QPointer<AppDelegate> self(this);
  auto starting = startCapture(livePushToTalk);
  const VoiceInputControl::Outcome started = co_await starting;
  if (!self) co_return false;
  if (!started) {
    logger_.error("Failed to start recording: %s", {started.error()});
    // A stop or cancel noted during the failed start has nothing left to act on. Left set, it
    // would outlive the dictation it was meant for.
    stopAfterStart_ = false;
    abortAfterStart_ = false;
    systemAudioMuter_->unmute();
    selectEdit_.reset();
    selectEditPill().state().dismissUnlessError();
    setAppState(AppState::of(AppState::Kind::idle));
    co_return false;
  }
  // Usage record, preview, cue and meter begin only once the capture runs, so the failure branch
  // above has none of them to take back.
  startUsageBuilder();
  beginLivePreviewSession();
  interactionSounds().play(Cue::start);
  startLevelTimer();
  // A noted cancel is carried out here, after the set-up, so that abortDictation() finds
  // everything it tears down. A noted stop is left to the callers, because hands-free must start
  // its streaming before it can be stopped.
  co_return !abortIfAskedWhileStarting();
}

QCoro::Task<VoiceInputControl::Outcome> AppDelegate::startCapture(bool livePushToTalk) {
  QPointer<AppDelegate> self(this);
  // A QCoro task runs at once up to its first suspension, so this flag is up before control
  // returns to the event loop. From then on stop and cancel are noted instead of carried out.
  captureStarting_ = true;
  stopAfterStart_ = false;
  abortAfterStart_ = false;
  auto starting = voiceInput().startRecording(livePushToTalk, /*editMode=*/selectEdit_ != nullptr);
  VoiceInputControl::Outcome started = co_await starting;
  // The outcome lives in the coroutine frame and can be returned even when the delegate is gone;
  // the flag cannot be touched then.
  if (self) captureStarting_ = false;
  co_return started;
}

bool AppDelegate::abortIfAskedWhileStarting() {
  // Reading the flag also clears it, so one request acts once. Cancel beats stop: when both were
  // asked during the start, the stop is dropped.
  if (!std::exchange(abortAfterStart_, false)) return false;
  stopAfterStart_ = false;
  abortDictation();
  return true;
}

void AppDelegate::stopIfAskedWhileStarting() {
  // Example: the key goes down, the microphone needs 200 ms and the key is up after 80 ms. The
  // release has only set stopAfterStart_; the stop itself runs here at 200 ms, with the state
  // still recording.
  if (std::exchange(stopAfterStart_, false)) stopAndRecognize();
}

QCoro::Task<> AppDelegate::startPushToTalk() {
  QPointer<AppDelegate> self(this);
  auto beginning = beginCapture(/*livePushToTalk=*/true, AppState::Kind::recording);
  const bool begun = co_await beginning;
  if (!self || !begun) co_return;
  logger_.debug("fn key pressed — recording started");
  stopIfAskedWhileStarting();
}

QCoro::Task<> AppDelegate::startHandsFree() {
  QPointer<AppDelegate> self(this);
  auto beginning = beginCapture(/*livePushToTalk=*/false, AppState::Kind::handsFreeRecording);
  const bool begun = co_await beginning;
  if (!self || !begun) co_return;
  // Results arrive through the handler for as long as streaming runs. The handler is made after
  // beginCapture() because it takes hold of the usage builder created there.
  auto streaming = voiceInput().startStreaming(handsFreeResultHandler());
  if (streaming) {
    logger_.info("Started hands-free mode from standby click");
    stopIfAskedWhileStarting();
  } else {
    logger_.error("Failed to start streaming recognition: %s", {streaming.error()});
    // The capture is running by now, so captureStarting_ is false and abortDictation() acts at
    // once; a stop noted earlier would be pointless after it.
    stopAfterStart_ = false;
    abortDictation();
  }
}

void AppDelegate::wakeWordDetected() {
  logger_.info("Wake word detected — starting hands-free");
  if (!isModalDialogShown()) startHandsFree();
  // Runs whether the start went ahead or a dialog held it back.
  applyIdleCaptureArming();
}

void AppDelegate::switchToHandsFree() {
  // A second start on a capture still being opened is avoided; the push-to-talk dictation simply
  // goes on as it was.
  if (captureStarting_) {
    logger_.info("Ignoring the switch to hands-free while the microphone starts");
    return;
  }
  // Set before streaming starts: stopAndRecognize() looks at this state to decide between ending
  // the stream and fetching a single result.
  setAppState(AppState::of(AppState::Kind::handsFreeRecording));
  // A dictation that began as push-to-talk keeps the builder it has, so both parts count as one
  // usage record.
  if (!currentUsageBuilder_) startUsageBuilder();
  auto streaming = voiceInput().startStreaming(handsFreeResultHandler());
  if (streaming) {
    logger_.info("Switched to hands-free mode with streaming recognition");
  } else {
    logger_.error("Failed to start streaming recognition: %s", {streaming.error()});
    abortDictation();
  }
}

std::function<void(RecognitionResult)> AppDelegate::handsFreeResultHandler() {
  QPointer<AppDelegate> self(this);
  // The builder is held from the moment the handler is made. A result that arrives after
  // stopAndRecognize() has emptied currentUsageBuilder_, or after another dictation has begun, is
  // still counted for its own dictation. The selection edit and the input method, by contrast, are
  // read afresh for each result.
  std::shared_ptr<UsageEventBuilder> builder = currentUsageBuilder_;
  return [self, builder](RecognitionResult result) {
    if (!self) return;
    if (self->selectEdit_) {
      self->handleSelectEditInstruction(self->selectEdit_, result, /*handsFree=*/true, builder);
    } else {
      self->deliverTranscript(result, builder, self->directInputSelected());
    }
  };
}

// --- stop and recognition ---

void AppDelegate::stopAndRecognize(std::optional<DictationStages::Clock::time_point> keyReleasedAt) {
  const bool handsFree = appState_.kind == AppState::Kind::handsFreeRecording;
  // A repeated stop ends here, since the first one has already moved the state to recognizing.
  if (appState_.kind != AppState::Kind::recording && !handsFree) return;
  if (captureStarting_) {
    logger_.info("Stop asked while the microphone starts — stopping once it has");
    stopAfterStart_ = true;
    return;
  }
  // Taken before the cue, the unmuting and the preview update, so that their time does not shift
  // the stopped mark.
  const auto stoppedAt = DictationStages::Clock::now();
  logger_.debug("stopAndRecognize() called (handsFree=%{bool}d)", {handsFree ? "true" : "false"});
  interactionSounds().play(Cue::stop);
  systemAudioMuter_->unmute();
  // Has to precede the coroutines below. They may finish without suspending, and
  // returnToIdleAfterRecognition() does nothing unless the state is recognizing.
  setAppState(AppState::of(AppState::Kind::recognizing));
  if (livePreview().status() != LivePreviewStatus::finalizing) livePreview().setStatus(LivePreviewStatus::finalizing);
  stopLevelTimer();
  // The record moves from current to finalizing, which frees the first slot for the next dictation
  // while engineDidChange() can still reach the one being recognized.
  std::shared_ptr<UsageEventBuilder> builder = std::exchange(currentUsageBuilder_, nullptr);
  finalizingUsageBuilder_ = builder;
  if (builder) builder->markRecordingStopped(QDateTime::currentDateTimeUtc());
  if (handsFree) {
    runHandsFreeStop(builder);
  } else {
    DictationStages stages;
    // A stop that came without a key time leaves this stage unmarked; the times then begin at
    // stopped.
    if (keyReleasedAt) stages.mark(DictationStages::Stage::keyReleased, *keyReleasedAt);
    stages.mark(DictationStages::Stage::stopped, stoppedAt);
    // The input method is read now and travels along, so changing the setting during recognition
    // does not alter how this text is delivered.
    runPushToTalkStop(builder, directInputSelected(), stages);
  }
}

QCoro::Task<> AppDelegate::runHandsFreeStop(std::shared_ptr<UsageEventBuilder> builder) {
  QPointer<AppDelegate> self(this);
  // No text is returned here: the streamed results have their own way through
  // handsFreeResultHandler(). The usage event waits for the stream to end, so segments recorded up
  // to then are in it.
  co_await voiceInput().stopStreaming();
  if (!self) co_return;
  logger_.info("Streaming stopped");
  finishUsageEvent(builder);
  returnToIdleAfterRecognition();
}

QCoro::Task<> AppDelegate::runPushToTalkStop(std::shared_ptr<UsageEventBuilder> builder, bool directInput,
                                             DictationStages stages) {
  QPointer<AppDelegate> self(this);
  VoiceInputControl& voice = voiceInput();
  std::optional<RecognitionResult> result;
  // With a live session the audio is already being recognized and only the end is awaited;
  // otherwise the recording is transcribed now. The stages pointer stays valid across the wait
  // because the parameter is kept in the coroutine frame.
  if (voice.hasPushToTalkSession()) {
    result = co_await voice.stopLivePushToTalk(&stages);
  } else {
    result = co_await voice.stopAndTranscribe(&stages);
  }
  if (!self) co_return;
  handleRecognitionComplete(std::move(result), std::move(builder), directInput, stages);
}

void AppDelegate::handleRecognitionComplete(std::optional<RecognitionResult> result,
                                            std::shared_ptr<UsageEventBuilder> builder, bool directInput,
                                            DictationStages stages) {
  if (!result) {
    logger_.debug("%{public}s", {stages.line()});
    logger_.debug("Recognition complete: no result");
    // With no segment recorded no event is made, but the call still clears the finalizing slot.
    finishUsageEvent(builder);
    returnToIdleAfterRecognition();
    return;
  }
  logger_.debug("Recognition complete: %{private}s", {result->text});
  // A spoken edit instruction is not text for the window in front, so it skips the delayed
  // delivery below. Going idle keeps selectEdit_ when the instruction is still awaiting its reply.
  if (selectEdit_) {
    logger_.debug("%{public}s", {stages.line()});
    handleSelectEditInstruction(selectEdit_, *result, /*handsFree=*/false, builder);
    returnToIdleAfterRecognition();
    return;
  }
  // The key that stopped the dictation may still be going up: the delivery follows a moment later, and what it reads
  // of the window in front is read meanwhile (the delay runs from before that read begins).
  QPointer<AppDelegate> self(this);
  // Destroying a timer stops it, so each waiting delivery keeps its own until it has fired, and
  // spent ones are swept at the next delivery. With a single slot, a second result within 100 ms
  // would replace the first and lose its text.
  std::erase_if(pendingDeliveries_, [](const std::unique_ptr<platform::Timer>& timer) { return !timer->isActive(); });
  pendingDeliveries_.push_back(env_.scheduler.singleShot(100ms, [self, result = *result, builder, directInput, stages] {
    if (!self) return;
    self->deliverTranscript(result, builder, directInput, stages);
    self->finishUsageEvent(builder);
    self->returnToIdleAfterRecognition();
  }));
  if (TextDelivery* clipboard = voiceInput().clipboard()) clipboard->readCaretAhead();
}

void AppDelegate::returnToIdleAfterRecognition() {
  // A delivery may fire after a new dictation has begun. Example: recognition ends, the key goes
  // down 50 ms later and the timer fires at 100 ms. The text is still delivered, but the state is
  // now recording and must not be set to idle.
  if (appState_.kind != AppState::Kind::recognizing) return;
  endLivePreviewSession(/*discard=*/false);
  setAppState(AppState::of(AppState::Kind::idle));
}

// --- delivery ---

bool AppDelegate::directInputSelected() const { return appSettings_.inputMethod() == InputMethod::directInput; }

void AppDelegate::deliverText(const QString& text, bool directInput, std::optional<DictationStages> stages) {
  if (stages) stages->mark(DictationStages::Stage::deliveryStarted);
  TextDelivery* clipboard = voiceInput().clipboard();
  if (!clipboard) {
    // Elsewhere the stages travel on with the text; here nobody takes them over, so the line is
    // logged on the spot.
    if (stages) logger_.debug("%{public}s", {stages->line()});
    logger_.error("No text delivery available — the text stays in the history only");
    return;
  }
  if (directInput) {
    clipboard->typeText(text, std::move(stages));
  } else {
    clipboard->copyAndPaste(text, std::move(stages));
  }
}

void AppDelegate::deliverTranscript(const RecognitionResult& result, const std::shared_ptr<UsageEventBuilder>& builder,
                                    bool directInput, std::optional<DictationStages> stages) {
  // The text goes first: what follows runs while the delivery waits out its own delay.
  deliverText(result.text, directInput, std::move(stages));
  // Without a builder the text is still delivered, shown and kept in the history; just the usage
  // figures are left out.
  if (builder) {
    builder->captureTargetApp();
    const QString& appName = builder->appInfo().appName;
    if (!appName.isEmpty() && livePreview().isListening()) livePreview().setTargetAppNameField(appName);
  }
  livePreview().appendCommitted(result.text);
  touchTranscriptTime();
  // Added whether or not the delivery above found a way out, so the user can get at the text
  // later.
  historyService_.add(result.text);
  if (builder) recordDeliveredUsage(*builder, result, result.llmCorrection);
}

void AppDelegate::recordDeliveredUsage(UsageEventBuilder& builder, const RecognitionResult& result,
                                       const std::optional<LLMCorrectionStats>& llm) {
  builder.recordSegment(result.engineScalarCount, result.sttLatencyMs);
  // Added when this result carries correction figures; the segment and the total processing time
  // are recorded either way.
  if (llm) builder.recordLLMCall(llm->charsIn, llm->charsOut, llm->processingTimeMs);
  builder.addProcessingTime(result.processingTimeMs);
}

void AppDelegate::deliverLastTranscript() {
  // Takes the first record as the latest one, so it depends on the history listing the newest
  // first. Delivering again adds nothing to the history or the usage record.
  const QList<TranscriptionRecord> records = historyService_.records();
  if (records.isEmpty()) return;
  deliverText(records.first().text, directInputSelected());
}

bool AppDelegate::ensureMicrophonePermission() {
  if (permissionService_->isMicrophoneAuthorized()) return true;
  logger_.error("Microphone permission not granted — showing alert");
  if (env_.services.runMicrophoneAlert()) permissionService_->openMicrophoneSettings();
  // False even when the user has gone to the settings: the permission is not asked for again, and
  // the dictation has to be started anew.
  return false;
}

bool AppServices::runMicrophoneAlert() {
  QMessageBox alert;
  alert.setIcon(QMessageBox::Warning);
  alert.setText(QObject::tr("マイクへのアクセスが許可されていません"));
  alert.setInformativeText(
      QObject::tr("音声入力にはマイクへのアクセス許可が必要です。\n\n"
                  "サウンドの設定 → 入力 で、本アプリがマイクを使えることを確認してください。"));
  QPushButton* open = alert.addButton(QObject::tr("設定を開く"), QMessageBox::AcceptRole);
  alert.addButton(QObject::tr("キャンセル"), QMessageBox::RejectRole);
  alert.setDefaultButton(open);
  // Blocks in a nested event loop until the user answers. Closing the alert in some other way than
  // with the settings button counts as no.
  alert.exec();
  return alert.clickedButton() == open;
}

// --- live preview and deep context ---

void AppDelegate::beginLivePreviewSession() {
  // With automatic selection no uid is stored. The device name then stays empty, as it does when
  // the stored microphone is not among the available ones.
  const QString uid =
      appSettings_.defaults().stringValue(QString::fromLatin1(SettingsKey::selectedMicrophoneUID)).value_or(QString());
  QString deviceName;
  for (const InputDevice& device : audioDeviceManager_->availableDevices())
    if (device.uid == uid) deviceName = device.name;
  // A selection edit shows its own pill, so the live preview is switched off for that session.
  livePreview().beginSession(/*enabledForSession=*/selectEdit_ == nullptr,
                             voiceInput().currentEngineProducesPartialResults(), deviceName);
  if (auto front = env_.services.frontmostOtherApplication(); front && !front->appName.isEmpty())
    livePreview().setTargetAppName(front->appName, /*overwrite=*/false);
  startDeepContextCapture();
  dismissNotice();
  startNoTranscriptWatchdog();
}

void AppDelegate::endLivePreviewSession(bool discard) {
  stopNoTranscriptWatchdog();
  cancelDeepContextCapture();
  // Discarding is for cancelled and replaced dictations and drops the selection edit in whatever
  // state it is. The normal end further down lets one survive that is still awaiting its reply,
  // together with its pill.
  if (discard) {
    selectEdit_.reset();
    selectEditPill().state().dismissUnlessError();
    selectEditPill().state().dismiss();
    livePreview().endSession();
    return;
  }
  if (!selectEdit_ || !selectEdit_->isAwaitingReply) {
    selectEdit_.reset();
    selectEditPill().state().dismissUnlessError();
  }
  livePreview().finishListening();
}

void AppDelegate::cancelDeepContextCapture() {
  // The member is emptied before the capture is cancelled, because cancelling may resume an
  // awaiter at once and the delegate should no longer point to the old capture by then.
  auto capture = std::exchange(deepContextTask_, nullptr);
  if (!capture) return;
  // A gathering still under way stops, its upload with it.
  if (!capture->isDone() && deepContextService_) deepContextService_->cancel();
  // Whatever gather() may still return later meets a capture that is done and is ignored.
  capture->cancel();
}

void AppDelegate::startDeepContextCapture() {
  if (selectEdit_) return;
  // Comes before the settings are checked, so a dictation without deep context cannot pick up the
  // capture of the one before.
  cancelDeepContextCapture();
  if (!voiceInput().isLLMCorrectionEnabled() ||
      !appSettings_.defaults().boolValue(QString::fromLatin1(SettingsKey::deepContextEnabled)))
    return;
  // Made on first need and then kept. The factory may give none, in which case the dictation goes
  // on without context.
  if (!deepContextService_) deepContextService_ = env_.services.makeDeepContextService();
  if (!deepContextService_) return;
  auto capture = std::make_shared<DeepContextCapture>();
  deepContextTask_ = capture;
  // The service and capture are passed as parameters, not captured: the lambda object is gone at
  // the end of this statement, while parameters are kept in the coroutine frame until gathering
  // ends.
  [](DeepContextGathering* service, std::shared_ptr<DeepContextCapture> capture) -> QCoro::Task<> {
    std::optional<DeepContextData> value = co_await service->gather();
    capture->finish(std::move(value));
  }(deepContextService_.get(), capture);
}

QCoro::Task<std::optional<DeepContextData>> AppDelegate::provideDeepContext() {
  // This shared pointer keeps the capture alive through the wait, even when
  // cancelDeepContextCapture() takes it out of the member meanwhile.
  std::shared_ptr<DeepContextCapture> capture = deepContextTask_;
  if (!capture) co_return std::nullopt;
  // The check comes first because finished() is emitted once; waiting for it after the fact would
  // not end.
  if (!capture->isDone()) co_await qCoro(capture.get(), &DeepContextCapture::finished);
  co_return capture->value();
}

// --- usage record ---

void AppDelegate::startUsageBuilder() {
  QPointer<AppDelegate> self(this);
  currentUsageBuilder_ = std::make_shared<UsageEventBuilder>(
      QDateTime::currentDateTimeUtc(), env_.services.cachedUserHash(), voiceInput().currentEngineKind(),
      [self]() -> std::optional<FocusedAppInfo> {
        if (!self) return std::nullopt;
        return self->env_.services.frontmostOtherApplication();
      },
      env_.services.relayConfig());
}

void AppDelegate::finishUsageEventIfRecorded() {
  if (!currentUsageBuilder_) return;
  // Example: a hands-free dictation cancelled after two delivered segments is recorded with those
  // two, while a push-to-talk cancelled before recognition has none and is dropped.
  if (currentUsageBuilder_->segmentCount() > 0) {
    finishUsageEvent(currentUsageBuilder_);
  } else {
    currentUsageBuilder_.reset();
  }
}

// Taken by value, so resetting the members below cannot destroy the builder while it is in use.
// Each slot is cleared only if it holds this very builder; the other may belong to a newer
// dictation.
void AppDelegate::finishUsageEvent(std::shared_ptr<UsageEventBuilder> builder) {
  if (!builder) builder = currentUsageBuilder_;
  if (!builder) return;
  if (currentUsageBuilder_ == builder) currentUsageBuilder_.reset();
  if (finalizingUsageBuilder_ == builder) finalizingUsageBuilder_.reset();
  std::optional<UsageEvent> event = finalizeUsage(*builder);
  if (!event) return;
  if (UsageEventReporter* reporter = env_.services.usageEventReporter()) reporter->enqueue(std::move(*event));
}

std::optional<UsageEvent> AppDelegate::finalizeUsage(UsageEventBuilder& builder) {
  const QDateTime now = QDateTime::currentDateTimeUtc();
  builder.markRecordingStopped(now);
  // Once only: a builder finalised before was recorded then.
  if (builder.segmentCount() == 0 || builder.isFinalized()) return std::nullopt;
  builder.setFinalized(true);
  const QString& appName = builder.appInfo().appName;
  // The dashboard is fed whatever the user chose about statistics; that choice decides only
  // whether an event is built to be reported.
  usageDashboard_.record(builder.characterCount(), builder.audioDurationMs(now),
                         appName.isEmpty() ? std::nullopt : std::optional<QString>(appName));
  if (!appSettings_.usageStatsEnabled()) return std::nullopt;
  return builder.build(now);
}

// --- level meter and small callbacks ---

void AppDelegate::startLevelTimer() {
  QPointer<AppDelegate> self(this);
  // About 33 updates a second. Assigning a new timer releases the one before.
  audioLevelTimer_ = env_.scheduler.repeating(30ms, [self] {
    if (self) self->updateLevelMeter();
  });
}

void AppDelegate::stopLevelTimer() {
  audioLevelTimer_.reset();
  // Without this the bar would stay at the last level measured.
  floatingWindow_->barState().analyzerLevel().amplitude = 0;
}

void AppDelegate::updateLevelMeter() {
  floatingWindow_->barState().analyzerLevel().amplitude =
      VoiceBarState::peakLevel(voiceInput().currentBandLevels());
}

void AppDelegate::partialTextChanged(const QString& text) {
  livePreview().updatePartial(text);
  // Partial text counts as a sign of life in the same way as a delivered result.
  touchTranscriptTime();
}

void AppDelegate::sessionStatusChanged(std::optional<VoiceSessionStatus> status) {
  livePreview().setStatus(previewStatus(status));
}

void AppDelegate::engineDidChange(EngineKind kind) {
  livePreview().setProducesPartialResults(voiceInput().currentEngineProducesPartialResults());
  // The dictation being recorded comes first; only without one does the change belong to the
  // dictation whose recognition is still running.
  if (currentUsageBuilder_) {
    currentUsageBuilder_->setEngine(kind);
  } else if (finalizingUsageBuilder_) {
    finalizingUsageBuilder_->setEngine(kind);
  }
  logger_.notice("Engine changed mid-session to %{public}s", {rawValue(kind)});
}

void AppDelegate::microphonePreparingChanged(bool preparing) {
  floatingWindow_->barState().setPreparingMicrophone(preparing);
}

}  // namespace sorvane

#include "AppDelegateDictation.moc"
