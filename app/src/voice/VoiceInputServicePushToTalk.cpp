// Push-to-talk sessions of VoiceInputService: buffered (one transcription of the whole buffer at release) or live
// (streamed while the key is held, with the buffer kept so that the session can move to the local engine at any
// time), and the finishing chain that turns the engine's text into the delivered text.

#include "src/voice/PushToTalkSession.h"

#include "src/voice/FinishingChain.h"
#include "src/core/TextLimits.h"

namespace sorvane {

// Publishes the session first, then opens the stream, then feeds the audio. A failed open
// withdraws the session and hands the engine's error to the caller; no audio has been fed by then.
engine::EngineResult<void> VoiceInputService::startLivePushToTalk(uint64_t token) {
  startDictionaryWatch();
  auto session = std::make_shared<PushToTalkSession>(token);
  {
    std::lock_guard lock(vadMutex_);
    // Must precede startStreaming: handleLivePushToTalkEvent drops finals and partials of a
    // session that is not held here, so an event arriving during the open would otherwise be lost.
    pushToTalkSession_ = session;
  }
  const auto engine = currentEngine();
  SttStreamOptions options;
  options.maxDelaySeconds = settings_.effectiveMaxDelaySeconds();
  std::weak_ptr<Anchor> weak = anchor_;
  // The callback shares ownership of the session but reaches the service only through the weak
  // anchor, so an open stream does not keep the anchor alive.
  auto opened = engine->startStreaming(settings_.vadHangoverFrames(), options,
                                       [weak, session](EngineStreamEvent event) {
                                         withService(weak, [&](VoiceInputService& self) {
                                           self.handleLivePushToTalkEvent(session, event);
                                         });
                                       });
  if (!opened) {
    std::lock_guard lock(vadMutex_);
    // The lock was free during the open, so the member may hold another session by now; only this
    // one is withdrawn.
    if (pushToTalkSession_ == session) pushToTalkSession_.reset();
    return opened;
  }
  // The pre-roll and what the capture delivered so far go first; later blocks are appended and sent live.
  snapshotAndFeed(token, Feed::live, /*onlyUnsent=*/false);
  logger_.info("Live push-to-talk started (engine=%{public}s)", {rawValue(engine->kind())});
  return {};
}

// Finals gather in the session until release, partials only feed the preview, and an end or an
// unavailable engine moves the session to the local engine.
void VoiceInputService::handleLivePushToTalkEvent(const std::shared_ptr<PushToTalkSession>& session,
                                                  const EngineStreamEvent& event) {
  // Any transcript, final or partial, ends the dictionary watch, while notices leave it running.
  // This comes before the check for the current session and therefore uses the event's own token.
  if (!std::holds_alternative<EngineNotice>(event.value)) cancelDictionaryWatchAndClearStatus(session->token);

  if (const auto* final = std::get_if<EngineStreamEvent::Final>(&event.value)) {
    std::lock_guard lock(vadMutex_);
    // Check and append share one lock with the copy made in stopLivePushToTalk: a final is either
    // in that copy or dropped, never added halfway.
    if (pushToTalkSession_ == session) session->chunks.append(final->result);
    return;
  }
  if (const auto* partial = std::get_if<EngineStreamEvent::Partial>(&event.value)) {
    bool current = false;
    {
      std::lock_guard lock(vadMutex_);
      current = pushToTalkSession_ == session;
    }
    if (current) {
      // The text is copied because the event is only borrowed for this call, while the posted
      // closure runs later.
      post([this, text = partial->text] {
        if (onPartialText) onPartialText(text);
      });
    }
    return;
  }
  const EngineNotice& notice = std::get<EngineNotice>(event.value);
  switch (notice.kind) {
    // An end moves the session whether or not it is user-facing; the flag only picks the log
    // level.
    case EngineNotice::Kind::ended: {
      const char* line =
          "Live push-to-talk session ended early (userFacingError=%{bool,public}d) — continuing on the local engine";
      if (notice.isUserFacingError) {
        logger_.error(line, {notice.isUserFacingError ? "true" : "false"});
      } else {
        logger_.notice(line, {notice.isUserFacingError ? "true" : "false"});
      }
      switchPushToTalkToLocal(session);
      return;
    }
    // Pauses commit nothing here: the chunks are merged once, at release.
    case EngineNotice::Kind::endOfUtterance:
      return;
    case EngineNotice::Kind::reconnecting:
      logger_.info("Live push-to-talk reconnecting");
      postSessionStatus(VoiceSessionStatus::reconnecting);
      return;
    case EngineNotice::Kind::unavailable:
      switchPushToTalkToLocal(session);
      return;
  }
}

// Whoever clears pushToTalkSession_ first owns the switch. If `ended` follows `unavailable`, the
// second call finds the member empty or changed and returns before touching the engine.
void VoiceInputService::switchPushToTalkToLocal(const std::shared_ptr<PushToTalkSession>& session) {
  {
    std::lock_guard lock(vadMutex_);
    if (pushToTalkSession_ != session) return;  // a second notice, or a session already stopped
    pushToTalkSession_.reset();
    // Kept in the session rather than the service, because a stop waiting for the engine holds its
    // own pointer and reads the flag after the member is cleared.
    session->didFallBack = true;
  }
  switchToLocalEngine();
  size_t preserved = 0;
  {
    // The capture stops feeding the abandoned stream and keeps filling the buffer.
    std::lock_guard lock(bufferMutex_);
    // A newer session may have replaced this one since, and its feed must stay as it is.
    if (session->token == sessionToken_) feed_ = Feed::buffer;
    preserved = audioBuffer_.size();
  }
  logger_.notice("Push-to-talk switched to the local engine (%{public}ld samples preserved)",
                 {static_cast<long>(preserved)});
}

// Stops the capture, lets the stream finish, and only then collects the chunks, so finals that
// arrive during the wait still count.
QCoro::Task<VoiceInputService::RecognitionOutcome> VoiceInputService::stopLivePushToTalk(
    std::shared_ptr<PushToTalkSession> session, DictationStages* stages) {
  QPointer<VoiceInputService> guard(this);
  const StopInFlight stopping(stopsInFlight_);
  // Taken before the first suspension, so edit mode and replacement rules stay those of this
  // session even if another begins during the wait.
  StopSnapshot snapshot = stopSnapshot(session->token);
  snapshot.stages = stages;
  const uint64_t token = snapshot.token;
  capture_.stop();
  if (stages) stages->mark(DictationStages::Stage::captureReleased);
  // Held in a local so that finish and wait address the same engine, even if a fallback changes
  // the current one in between.
  const auto engine = currentEngine();
  engine->finishStreaming();
  (void)co_await engine->waitForCompletion();
  if (!guard) co_return std::optional<RecognitionResult>();

  QList<RecognitionResult> chunks;
  bool didFallBack = false;
  {
    std::lock_guard lock(vadMutex_);
    // From here on late finals and notices of this stream find no matching session and change
    // nothing.
    if (pushToTalkSession_ == session) pushToTalkSession_.reset();
    chunks = session->chunks;
    didFallBack = session->didFallBack;
  }
  // The chunks are dropped, as the buffer holds the same speech from the start and using both
  // would repeat words. The branch precedes releaseCapture and clearAudioBuffer because
  // transcribeBuffered takes the buffer and releases the capture itself.
  if (didFallBack) {
    logger_.notice("Live push-to-talk fell back after release — transcribing the buffered audio locally");
    RecognitionOutcome local = co_await transcribeBuffered(snapshot);
    co_return local;
  }
  releaseCapture(token);
  clearAudioBuffer(token);
  logger_.info("Live push-to-talk stopped (%ld chunks)", {static_cast<long>(chunks.size())});
  // An empty optional is a success without text, distinct from the error transcribeBuffered can
  // return.
  if (chunks.isEmpty()) co_return std::optional<RecognitionResult>();

  const MergedChunks merged = mergeChunks(chunks);
  // Edit mode skips correction and the finishing chain: the text is only trimmed, and text of
  // nothing but spaces gives no result.
  if (snapshot.editMode) {
    const QString text = trimmedWhitespace(merged.text);
    if (text.isEmpty()) co_return std::optional<RecognitionResult>();
    co_return std::optional<RecognitionResult>(
        RecognitionResult{text, merged.processingTimeMs, merged.engineScalarCount, merged.sttLatencyMs, {}});
  }
  if (stages) {
    stages->mark(DictationStages::Stage::answered);
    stages->setEngineProcessingMs(merged.processingTimeMs);
  }
  RecognitionOutcome finished = co_await finishPushToTalk(merged.text, merged.processingTimeMs,
                                                          merged.engineScalarCount, merged.sttLatencyMs, snapshot.rules);
  if (stages && guard) stages->mark(DictationStages::Stage::cleanedUp);
  co_return finished;
}

VoiceInputService::StopSnapshot VoiceInputService::stopSnapshot(uint64_t token) const {
  std::lock_guard lock(bufferMutex_);
  // For a token that is no longer the session's, the answer is no edit mode and no rules, so a
  // late stop cannot pick up those of a newer session.
  if (token != sessionToken_) return {token, false, {}};
  return {token, sessionEditMode_, sessionReplacements_};
}

QCoro::Task<VoiceInputService::RecognitionOutcome> VoiceInputService::stopAndTranscribe(DictationStages* stages) {
  const StopInFlight stopping(stopsInFlight_);
  StopSnapshot snapshot = stopSnapshot(currentToken());
  snapshot.stages = stages;
  capture_.stop();
  if (stages) stages->mark(DictationStages::Stage::captureReleased);
  RecognitionOutcome outcome = co_await transcribeBuffered(snapshot);
  co_return outcome;
}

// Takes the session's buffer and transcribes it in one call. While the service lives, every way
// out releases the capture, including those for empty audio, an unsuitable engine and a failure.
QCoro::Task<VoiceInputService::RecognitionOutcome> VoiceInputService::transcribeBuffered(StopSnapshot snapshot) {
  QPointer<VoiceInputService> guard(this);
  const uint64_t token = snapshot.token;
  DictationStages* const stages = snapshot.stages;
  std::vector<float> samples = takeAudioBuffer(token);
  if (stages) stages->mark(DictationStages::Stage::bufferTaken);
  logger_.info("Recording stopped, buffer size: %ld samples", {static_cast<long>(samples.size())});
  if (samples.empty()) {
    logger_.debug("No audio samples captured");
    releaseCapture(token);
    co_return std::optional<RecognitionResult>();
  }
  const auto engine = currentEngine();
  // Null for an engine that can only stream; the audio already taken is then dropped and the
  // outcome is empty.
  engine::BufferedTranscribing* buffered = engine->bufferedTranscribing();
  if (!buffered) {
    logger_.error("Push-to-talk reached the buffered path with a live-only engine (engine=%{public}s)",
                  {rawValue(engine->kind())});
    releaseCapture(token);
    co_return std::optional<RecognitionResult>();
  }
  logger_.info("Transcribing buffered audio (engine=%{public}s)", {rawValue(engine->kind())});
  // Copied so that a failure can be logged after the wait even if the service is gone by then.
  const platform::Logger logger = logger_;
  // `engine` keeps the engine alive across the call.
  if (stages) stages->mark(DictationStages::Stage::transcribeSent);
  auto transcribed = co_await buffered->transcribe(std::move(samples), kSampleRate);
  if (stages) stages->mark(DictationStages::Stage::answered);
  // Checked before the guard, so the caller gets the error even when the service no longer exists;
  // only the release needs it alive.
  if (!transcribed) {
    logger.error("Transcribe RPC failed: %s", {engine::describe(transcribed.error())});
    if (guard) guard->releaseCapture(token);
    // A failure reaches the caller as one, so that the user is told rather than left with nothing.
    co_return quillon::unexpected(DictationAppError::recognitionFailed(engine::describe(transcribed.error())));
  }
  if (!guard) co_return std::optional<RecognitionResult>();
  // Two layers: the call succeeded, yet the optional inside may still be empty when the engine has
  // no result.
  const std::optional<RecognitionResult> result = *transcribed;
  if (stages && result) stages->setEngineProcessingMs(result->processingTimeMs);
  logger_.info("Recognition result: %{private}s", {result ? result->text : QStringLiteral("(nil)")});
  releaseCapture(token);
  if (!result) co_return std::optional<RecognitionResult>();
  if (snapshot.editMode) {
    const QString text = trimmedWhitespace(result->text);
    if (text.isEmpty()) co_return std::optional<RecognitionResult>();
    co_return std::optional<RecognitionResult>(
        RecognitionResult{text, result->processingTimeMs, result->engineScalarCount, result->sttLatencyMs, {}});
  }
  RecognitionOutcome finished = co_await finishPushToTalk(result->text, result->processingTimeMs,
                                                          result->engineScalarCount, result->sttLatencyMs, snapshot.rules);
  if (stages && guard) stages->mark(DictationStages::Stage::cleanedUp);
  co_return finished;
}

// Corrects the text, then runs the finishing chain. The text and rules are taken by value, since
// the coroutine suspends and must not depend on the caller's copies.
QCoro::Task<VoiceInputService::RecognitionOutcome> VoiceInputService::finishPushToTalk(
    QString text, uint32_t processingTimeMs, int64_t scalarCount, std::optional<int64_t> latency,
    QList<ReplacementEntry> rules) {
  QPointer<VoiceInputService> guard(this);
  // The session is already released: the LLM test sees the engine choice, not the session engine.
  // Arguments are named values: GCC 12 destroys temporaries of a co_await expression twice.
  LLMCorrectionStep::StatusPoster poster = [guard](std::optional<VoiceSessionStatus> s) {
    if (guard) guard->postSessionStatus(s);
  };
  const bool enabled = isLLMCorrectionEnabled();
  QCoro::Task<LLMCorrectionStep::Outcome> step =
      llmStep_.run(text, /*handsFree=*/false, enabled, settings_, poster, deepContextProvider);
  const LLMCorrectionStep::Outcome corrected = co_await step;
  if (!guard) co_return std::optional<RecognitionResult>();

  // Filler settings are read after the correction, so a change made meanwhile applies, whereas the
  // rules are those captured at the stop.
  const FinishingChain chain{textPostProcessor_, settings_.fillerRemoval(), settings_.customFillerWords(),
                             std::move(rules)};
  const QString out = chain.pushToTalk(corrected.text);
  if (out.isEmpty()) co_return std::optional<RecognitionResult>();
  // Time, scalar count and latency still describe the engine's answer, not the corrected text;
  // only the stats come from the correction.
  co_return std::optional<RecognitionResult>(
      RecognitionResult{out, processingTimeMs, scalarCount, latency, corrected.stats});
}

}  // namespace sorvane
