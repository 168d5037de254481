// Hands-free streaming sessions of VoiceInputService: the stream options, the handling of every stream event, the
// chunk clean-up chain with its strictly ordered delivery, the accumulating mode that commits one result per
// utterance, the mid-session move to the local engine, and the draining of a stopped session.

#include "src/voice/StreamingSession.h"
#include "platform/PooledRun.h"

#include "src/core/TextLimits.h"
#include "src/voice/FinishingChain.h"
#include "src/voice/PushToTalkSession.h"

#include <QThreadPool>

#include <QCoro/QCoroFuture>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

QString joinedText(const QList<RecognitionResult>& results) {
  QString text;
  for (const RecognitionResult& r : results) text += r.text;
  return text;
}

double tenths(double seconds) { return std::round(seconds * 10.0) / 10.0; }

}  // namespace

SttStreamOptions VoiceInputService::streamOptions(bool accumulating, bool editMode) const {
  const std::optional<double> effective = settings_.effectiveMaxDelaySeconds();
  SttStreamOptions options;
  if (accumulating && !editMode) {
    const double silence = (!effective || *effective <= 0.7) ? 0.7 : tenths(std::min(*effective, 2.0));
    options.endOfUtteranceSilenceSeconds = silence;
    options.maxDelaySeconds = std::min(tenths(silence + 0.2), 4.0);
  } else {
    options.maxDelaySeconds = effective;
  }
  return options;
}

engine::EngineResult<void> VoiceInputService::startStreaming(ResultHandler onResult) {
  // A live push-to-talk session of this dictation is retired: its stream is dropped and the hands-free stream
  // gets the whole session audio instead, so no word said so far is lost and its late events change nothing.
  std::shared_ptr<PushToTalkSession> retired;
  {
    std::lock_guard lock(vadMutex_);
    retired.swap(pushToTalkSession_);
  }
  if (retired) {
    currentEngine()->abortStreaming();
    logger_.info("Live push-to-talk handed over to hands-free streaming");
  }

  resolveEngine();
  const StopSnapshot snapshot = stopSnapshot(currentToken());
  const bool llm = isLLMCorrectionEnabled();
  auto session = std::make_shared<StreamingSession>(std::move(onResult), snapshot.editMode || llm,
                                                    snapshot.editMode, snapshot.token, snapshot.rules);
  {
    std::lock_guard lock(vadMutex_);
    streamingSession_ = session;
  }
  if (auto begun = beginStream(session); !begun) {
    logger_.error("Failed to start streaming transcription: %s", {engine::describe(begun.error())});
    dropFailedSession(session);
    return begun;
  }
  return {};
}

engine::EngineResult<void> VoiceInputService::beginStream(const std::shared_ptr<StreamingSession>& session) {
  startDictionaryWatch();
  const auto engine = currentEngine();
  bool accumulating = false;
  {
    std::lock_guard lock(vadMutex_);
    accumulating = session->isAccumulating;
  }
  std::weak_ptr<Anchor> weak = anchor_;
  auto opened = engine->startStreaming(settings_.vadHangoverFrames(), streamOptions(accumulating, session->isEditMode),
                                       [weak, session](EngineStreamEvent event) {
                                         withService(weak, [&](VoiceInputService& self) {
                                           self.handleStreamEvent(session, event);
                                         });
                                       });
  if (!opened) return opened;
  // The session audio that no hands-free stream has had goes first (the pre-roll and everything captured since
  // the session started); from then on every block goes to the engine that is current when it arrives.
  snapshotAndFeed(session->token, Feed::stream, /*onlyUnsent=*/true);
  logger_.info("Streaming recognition started (engine=%{public}s)", {rawValue(engine->kind())});
  return {};
}

void VoiceInputService::dropFailedSession(const std::shared_ptr<StreamingSession>& session) {
  std::lock_guard lock(vadMutex_);
  session->isActive = false;
  session->canDeliver = false;
  session->deliveryChain->cancel();
  session->accumulated.clear();
  if (streamingSession_ == session) streamingSession_.reset();
}

void VoiceInputService::handleStreamEvent(const std::shared_ptr<StreamingSession>& session,
                                          const EngineStreamEvent& event) {
  if (const auto* final = std::get_if<EngineStreamEvent::Final>(&event.value)) {
    cancelDictionaryWatchAndClearStatus(session->token);
    forgetKeptStreamAudio(session->token);
    handleFinalChunk(final->result, session);
    return;
  }
  bool current = false;
  bool fallenBack = false;
  QString accumulatedText;
  {
    std::lock_guard lock(vadMutex_);
    current = streamingSession_ == session;
    fallenBack = session->hasFallenBackToLocal;
    if (session->isAccumulating && !session->isEditMode) accumulatedText = joinedText(session->accumulated);
  }
  if (!current) {
    logger_.debug("Dropping notice from a superseded streaming session");
    return;
  }
  if (const auto* partial = std::get_if<EngineStreamEvent::Partial>(&event.value)) {
    cancelDictionaryWatchAndClearStatus(session->token);
    if (session->isEditMode) return;
    const QString preview = lastUserPerceivedCharacters(accumulatedText + partial->text, kPreviewCharacterLimit);
    post([this, preview] {
      if (onPartialText) onPartialText(preview);
    });
    return;
  }
  const EngineNotice& notice = std::get<EngineNotice>(event.value);
  const char* flag = notice.isUserFacingError ? "true" : "false";
  switch (notice.kind) {
    case EngineNotice::Kind::ended:
      if (fallenBack) {
        logger_.info("Ignoring the end of the abandoned online stream (userFacingError=%{bool,public}d)", {flag});
        return;
      }
      logger_.info("Streaming session ended (userFacingError=%{bool,public}d)", {flag});
      post([this, userFacing = notice.isUserFacingError] {
        if (onStreamingEnded) onStreamingEnded(userFacing);
      });
      return;
    case EngineNotice::Kind::endOfUtterance:
      logger_.info("End of utterance — committing the accumulated buffer");
      commitAccumulated(session);
      return;
    case EngineNotice::Kind::reconnecting:
      logger_.info("Streaming reconnecting");
      postSessionStatus(VoiceSessionStatus::reconnecting);
      return;
    case EngineNotice::Kind::unavailable: {
      {
        // Marked at once, so that the abandoned stream's own end that may follow does not end the dictation.
        std::lock_guard lock(vadMutex_);
        if (session->hasFallenBackToLocal) return;
        session->hasFallenBackToLocal = true;
      }
      // Engines are opened on the main thread.
      post([this, session] { fallBackToLocalEngine(session); });
      return;
    }
  }
}

void VoiceInputService::handleFinalChunk(const RecognitionResult& result,
                                         const std::shared_ptr<StreamingSession>& session) {
  QString preview;
  {
    std::lock_guard lock(vadMutex_);
    if (!session->canDeliver) return;
    if (session->isAccumulating || session->isEditMode) {
      session->accumulated.append(result);
      if (session->isEditMode) return;
      preview = lastUserPerceivedCharacters(joinedText(session->accumulated), kPreviewCharacterLimit);
    } else {
      QPointer<VoiceInputService> guard(this);
      session->deliveryChain->enqueue([guard, session, result]() -> QCoro::Task<void> {
        if (!guard) return []() -> QCoro::Task<void> { co_return; }();
        return guard->processStreamChunk(session, result);
      });
      return;
    }
  }
  post([this, preview] {
    if (onPartialText) onPartialText(preview);
  });
}

QCoro::Task<void> VoiceInputService::processStreamChunk(std::shared_ptr<StreamingSession> session,
                                                        RecognitionResult result) {
  QPointer<VoiceInputService> guard(this);
  const FinishingChain chain{textPostProcessor_, settings_.fillerRemoval(), settings_.customFillerWords(),
                              session->rules};
  // Named values only in co_await expressions: GCC 12 destroys their temporaries twice.
  QFuture<QString> cleaned =
      platform::runPooled(QThreadPool::globalInstance(), [chain, raw = result.text] { return chain.streamChunk(raw); });
  const QString text = co_await cleaned;
  if (!guard || text.isEmpty()) co_return;
  guard->emitResult(session,
                    RecognitionResult{text, result.processingTimeMs, result.engineScalarCount, result.sttLatencyMs, {}},
                    "Stream chunk recognized: %{private}s");
}

void VoiceInputService::commitAccumulated(const std::shared_ptr<StreamingSession>& session) {
  // Whether the commit is corrected is decided when it is queued: the results gathered on the online engine are
  // corrected even when the session moves to the local engine before the commit runs.
  const bool correct = isLLMCorrectionEnabled();
  std::lock_guard lock(vadMutex_);
  if (!session->isAccumulating || !session->canDeliver) return;
  QPointer<VoiceInputService> guard(this);
  session->deliveryChain->enqueue([guard, session, correct]() -> QCoro::Task<void> {
    if (!guard) return []() -> QCoro::Task<void> { co_return; }();
    return guard->runCommit(session, correct);
  });
}

QCoro::Task<void> VoiceInputService::runCommit(std::shared_ptr<StreamingSession> session, bool correct) {
  QPointer<VoiceInputService> guard(this);
  QList<RecognitionResult> taken;
  {
    std::lock_guard lock(vadMutex_);
    if (session->canDeliver) taken.swap(session->accumulated);
  }
  if (taken.isEmpty()) co_return;
  const MergedChunks merged = mergeChunks(taken);
  if (session->isEditMode) {
    const QString text = trimmedWhitespace(merged.text);
    if (text.isEmpty()) co_return;
    emitResult(session, RecognitionResult{text, merged.processingTimeMs, merged.engineScalarCount,
                                          merged.sttLatencyMs, {}},
               "Accumulated commit: %{private}s");
    co_return;
  }
  LLMCorrectionStep::StatusPoster poster = [guard](std::optional<VoiceSessionStatus> s) {
    if (guard) guard->postSessionStatus(s);
  };
  QCoro::Task<LLMCorrectionStep::Outcome> step =
      llmStep_.run(merged.text, /*handsFree=*/true, correct, settings_, poster, deepContextProvider);
  const LLMCorrectionStep::Outcome corrected = co_await step;
  if (!guard) co_return;
  const FinishingChain chain{textPostProcessor_, settings_.fillerRemoval(), settings_.customFillerWords(),
                              session->rules};
  QFuture<QString> cleaned =
      platform::runPooled(QThreadPool::globalInstance(), [chain, raw = corrected.text] { return chain.streamChunk(raw); });
  const QString text = co_await cleaned;
  if (!guard || text.isEmpty()) co_return;
  guard->emitResult(session,
                    RecognitionResult{text, merged.processingTimeMs, merged.engineScalarCount, merged.sttLatencyMs,
                                      corrected.stats},
                    "Accumulated commit: %{private}s");
}

void VoiceInputService::emitResult(const std::shared_ptr<StreamingSession>& session, RecognitionResult result,
                                   const char* logLine) {
  bool canDeliver = false;
  {
    std::lock_guard lock(vadMutex_);
    canDeliver = session->canDeliver;
  }
  if (!canDeliver) return;
  logger_.info(logLine, {result.text});
  if (session->onResult) session->onResult(std::move(result));
}

void VoiceInputService::fallBackToLocalEngine(const std::shared_ptr<StreamingSession>& session) {
  bool active = false;
  {
    std::lock_guard lock(vadMutex_);
    active = session->isActive && streamingSession_ == session;
  }
  if (!active) {
    // Stopped or replaced meanwhile: a stop finishes the session on the local engine itself.
    return;
  }
  if (auto begun = continueOnLocalEngine(session); !begun) {
    logger_.error("Local engine fallback failed: %s", {engine::describe(begun.error())});
    post([this] {
      if (onStreamingEnded) onStreamingEnded(true);
    });
    return;
  }
  logger_.notice("Switched to the local engine mid-session (relay unavailable)");
}

engine::EngineResult<void> VoiceInputService::continueOnLocalEngine(const std::shared_ptr<StreamingSession>& session) {
  bool flush = false;
  {
    std::lock_guard lock(vadMutex_);
    flush = session->isAccumulating && !session->isEditMode;
  }
  if (flush) {
    // Queued before the switch, so that the online results go through the correction as one result.
    logger_.notice("Falling back to the local engine — flushing the accumulated buffer");
    commitAccumulated(session);
    std::lock_guard lock(vadMutex_);
    session->isAccumulating = false;
  }
  // What the online stream had without giving a final is buffered with the blocks that come meanwhile, and goes
  // to the local stream first.
  holdStreamAudioForReplay(session->token);
  switchToLocalEngine();
  return beginStream(session);
}

QCoro::Task<void> VoiceInputService::stopStreaming() {
  QPointer<VoiceInputService> guard(this);
  std::shared_ptr<StreamingSession> session;
  {
    std::lock_guard lock(vadMutex_);
    if (!streamingSession_ || !streamingSession_->isActive) co_return;
    session = streamingSession_;
    session->isActive = false;
    drainingSessions_.push_back(session);
  }
  capture_.stop();
  const auto engine = currentEngine();
  engine->finishStreaming();
  (void)co_await engine->waitForCompletion();  // a failure here changes nothing: the stop completes
  if (!guard) co_return;
  bool fellBackWhileStopping = false;
  {
    std::lock_guard lock(vadMutex_);
    fellBackWhileStopping = session->hasFallenBackToLocal && session->canDeliver;
  }
  if (fellBackWhileStopping && currentEngine() != engines_.local) {
    // The online stream gave up after the stop: the local engine recognises what it left.
    if (auto begun = continueOnLocalEngine(session); !begun) {
      logger_.error("Local engine fallback failed: %s", {engine::describe(begun.error())});
      post([this] {
        if (onStreamingEnded) onStreamingEnded(true);
      });
    } else {
      logger_.notice("Finishing the stopped session on the local engine (relay unavailable)");
      engines_.local->finishStreaming();
      (void)co_await engines_.local->waitForCompletion();
      if (!guard) co_return;
    }
  }
  commitAccumulated(session);
  std::shared_ptr<SerialJobQueue> chain = session->deliveryChain;
  SerialJobQueue::IdleAwaiter idle = chain->untilIdle();
  co_await idle;
  if (!guard) co_return;
  {
    std::lock_guard lock(vadMutex_);
    session->isActive = false;
    session->canDeliver = false;
    session->deliveryChain->cancel();
    std::erase(drainingSessions_, session);
    if (streamingSession_ == session) streamingSession_.reset();
  }
  releaseCapture(session->token);
  logger_.info("Streaming recognition stopped");
}

}  // namespace sorvane
