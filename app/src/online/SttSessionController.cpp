/*
 * Runs one speech session at a time over one or more relay connections. start leads through
 * scheduleConnect, onTicket and openStream to handleOpen; a lost connection may send handleClose
 * back to scheduleConnect, and a session ends in endSession unless a new start replaces it. Two
 * numbers sort out late callbacks: generation_ names the session, and clientSerial_ names the
 * adopted client, with 0 for none. mutex_ guards the shared state, while event handlers are called
 * without it. Audio and the end-of-stream text go to the client through post_, which must run its
 * tasks in order.
 */
#include "src/online/SttSessionController.h"

#include "src/online/RelayAuthError.h"
#include "src/online/SttSessionRules.h"

namespace sorvane::online {

namespace {

EngineStreamEvent notice(EngineNotice::Kind kind, bool isUserFacingError = false) {
  return EngineStreamEvent{EngineNotice{kind, isUserFacingError}};
}

// A session that gives way to the local engine sends kUnavailable and then kQuietEnd.
const EngineStreamEvent kUnavailable = notice(EngineNotice::Kind::unavailable);
const EngineStreamEvent kQuietEnd = notice(EngineNotice::Kind::ended, false);
const EngineStreamEvent kUserFacingEnd = notice(EngineNotice::Kind::ended, true);

double seconds(std::chrono::milliseconds span) { return static_cast<double>(span.count()) / 1000.0; }

}  // namespace

SttSessionController::SttSessionController(Parts parts)
    : tickets_(parts.tickets),
      connections_(std::move(parts.connections)),
      endpoint_(std::move(parts.endpoint)),
      scheduler_(parts.scheduler),
      post_(std::move(parts.post)),
      log_(parts.log),
      logger_(QStringLiteral("SttSessionController"), parts.log) {}

SttSessionController::~SttSessionController() = default;

void SttSessionController::setAdditionalVocabulary(std::optional<QString> base64) {
  std::lock_guard lock(mutex_);
  // Read when a stream is opened, so a connection that already exists keeps the vocabulary it was
  // opened with.
  additionalVocab_ = std::move(base64);
}

void SttSessionController::start(const SttStreamOptions& options, EventHandler onEvent) {
  // Declared outside the locked block, so the old client is aborted and destroyed after mutex_ is
  // released.
  std::unique_ptr<RelaySttStreamClient> old;
  std::function<void()> superseded;
  {
    std::lock_guard lock(mutex_);
    streamOptions_ = options;
    old = std::move(client_);
    clientSerial_ = 0;
    onEvent_ = std::move(onEvent);
    // Makes everything still pending for the previous session stale: a ticket asked for in session
    // 4 that arrives in session 5 is dropped by onTicket.
    ++generation_;
    isStopped_ = isFinishing_ = isOpen_ = hasEverOpened_ = needsFinishDeadline_ = false;
    reconnectAttempt_ = 0;
    pendingAudio_.clear();
    connectDeadline_.reset();
    finishDeadline_.reset();
    completionTimeout_.reset();
    superseded = std::move(completion_);
    completion_ = nullptr;
  }
  if (old) old->abort();
  // Whoever waited for the replaced session is still resumed, but from a posted task and not
  // inside start.
  if (superseded) post_(std::move(superseded));
  scheduleConnect();
}

void SttSessionController::scheduleConnect() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    // A deadline left from the last connection must not end the new attempt. openStream arms a
    // fresh one, so the wait for the ticket is not counted.
    connectDeadline_.reset();
    generation = generation_;
  }
  // The ticket is asked for from the main loop, so that no answer lands inside the caller's call.
  post_([this, alive = std::weak_ptr<bool>(alive_), generation] {
    // Tested before the lock is taken, since mutex_ itself is gone once the controller is
    // destroyed.
    if (alive.expired()) return;
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_ || isStopped_) return;
    }
    tickets_.requestTicket([this, alive, generation](RelayAuthService::TicketResult result) {
      if (!alive.expired()) onTicket(generation, std::move(result));
    });
  });
}

void SttSessionController::onTicket(uint64_t generation, RelayAuthService::TicketResult result) {
  {
    std::lock_guard lock(mutex_);
    if (generation != generation_ || isStopped_) return;  // the session the ticket was for is over
  }
  if (!result) {
    const TicketError& error = result.error();
    // Whether the error is transient only sets the log level; both cases end the session in favour
    // of the local engine.
    if (classifyTicketError(error).transient) {
      logger_.notice("STT ticket unavailable — falling back to the local engine: %{public}s", {describe(error)});
    } else {
      logger_.error("STT ticket unavailable: %{public}s", {describe(error)});
    }
    endSession(generation, {{kUnavailable, kQuietEnd}, false});
    return;
  }
  openStream(generation, *result);
}

void SttSessionController::openStream(uint64_t generation, const QString& ticket) {
  std::optional<QString> vocabulary;
  SttStreamOptions options;
  uint64_t serial = 0;
  {
    std::lock_guard lock(mutex_);
    vocabulary = additionalVocab_;
    options = streamOptions_;
    // Kept for waitForCompletion, which chooses its time-out by it.
    connectedWithVocab_ = vocabulary.has_value();
    // start does not reset this counter, so a callback from an earlier session's client can't pass
    // for one from the current client.
    serial = ++nextSerial_;
  }
  auto client = std::make_unique<RelaySttStreamClient>(
      connections_(), scheduler_,
      RelaySttStreamClient::Callbacks{
          .onOpen = [this, serial] { handleOpen(serial); },
          .onFrame = [this, serial](const SttInboundFrame& frame) { handleFrame(serial, frame); },
          .onClose = [this, serial](SttCloseReason reason) { handleClose(serial, reason); }},
      log_);
  // connect returns an error when it fails and nothing when it succeeds, so a true result is the
  // failure.
  if (client->connect(endpoint_(), ticket, vocabulary, options)) {
    logger_.error("STT connect failed: %{public}s", {"the stream client was already used"});
    endSession(generation, {{kUnavailable, kQuietEnd}, false});
    return;
  }
  bool adopted = false;
  {
    std::lock_guard lock(mutex_);
    // Checked again because the session may have been stopped or replaced since onTicket looked.
    if (generation == generation_ && !isStopped_) {
      adopted = true;
      client_ = std::move(client);
      clientSerial_ = serial;
      connectDeadline_ = scheduler_.singleShot(kConnectDeadline, [this, generation] {
        bool everOpened = false;
        {
          std::lock_guard lock(mutex_);
          // The stream may have opened just as the timer fired, in which case there is nothing to
          // end.
          if (generation != generation_ || isOpen_ || isStopped_) return;
          everOpened = hasEverOpened_;
        }
        logger_.error("STT connect deadline exceeded (%{public}fs)", {seconds(kConnectDeadline)});
        // If no connection of this session ever opened, the local engine can take over; if one did
        // and this is a reconnect, the user is told of the end instead.
        endSession(generation, everOpened ? Ending{{kUserFacingEnd}, true} : Ending{{kUnavailable, kQuietEnd}, true});
      });
    }
  }
  if (!adopted) {
    logger_.info("STT connect completed after stop — discarding the socket");
    // The client was moved from only on adoption, so here it is still owned locally.
    client->abort();
  }
}

RelaySttStreamClient* SttSessionController::clientOf(uint64_t serial) {
  std::lock_guard lock(mutex_);
  // Zero is ruled out first, because clientSerial_ is also 0 when there is no client.
  return serial != 0 && serial == clientSerial_ ? client_.get() : nullptr;
}

// The unused lock parameter shows that the caller must hold mutex_. Taking the chunks and posting
// them under that lock keeps them ahead of audio and an end of stream posted later.
void SttSessionController::postDrain(std::unique_lock<std::mutex>&) {
  std::deque<std::vector<float>> chunks;
  chunks.swap(pendingAudio_);
  if (chunks.empty()) return;
  post_([this, alive = std::weak_ptr<bool>(alive_), serial = clientSerial_, chunks = std::move(chunks)] {
    if (alive.expired()) return;
    // Each chunk is framed on its own.
    for (const std::vector<float>& chunk : chunks) {
      // Looked up again for each chunk, since the client may be dropped while the loop runs.
      if (RelaySttStreamClient* client = clientOf(serial)) client->send(chunk);
    }
  });
}

void SttSessionController::postEndOfStream(std::unique_lock<std::mutex>&) {
  post_([this, alive = std::weak_ptr<bool>(alive_), serial = clientSerial_] {
    if (alive.expired()) return;
    if (RelaySttStreamClient* client = clientOf(serial)) client->sendEndOfStream();
  });
}

void SttSessionController::handleOpen(uint64_t serial) {
  std::unique_lock lock(mutex_);
  if (serial != clientSerial_ || !client_ || isStopped_) return;
  isOpen_ = true;
  hasEverOpened_ = true;
  // The attempt count thus covers failures in a row, not all those of the session.
  reconnectAttempt_ = 0;
  connectDeadline_.reset();
  finishDeadline_.reset();
  logger_.info("STT stream open (draining %ld buffered chunks)", {static_cast<long>(pendingAudio_.size())});
  // Buffered audio goes first, then the end of stream if finish came early: with three chunks
  // waiting, the relay gets those three and then the text.
  postDrain(lock);
  if (isFinishing_) postEndOfStream(lock);
}

void SttSessionController::send(std::span<const float> samples) {
  std::unique_lock lock(mutex_);
  if (isStopped_) return;
  if (isOpen_ && client_) {
    // The samples are copied because the span's memory belongs to the caller. Posting under the
    // lock keeps chunks in the order of the calls.
    post_([this, alive = std::weak_ptr<bool>(alive_), serial = clientSerial_,
           chunk = std::vector<float>(samples.begin(), samples.end())] {
      if (alive.expired()) return;
      if (RelaySttStreamClient* client = clientOf(serial)) client->send(chunk);
    });
    return;
  }
  // Before the first open and between connections audio waits here; beyond kMaxPendingBuffers
  // chunks the oldest is lost.
  pendingAudio_.emplace_back(samples.begin(), samples.end());
  while (pendingAudio_.size() > kMaxPendingBuffers) pendingAudio_.pop_front();
}

void SttSessionController::finish() {
  std::unique_lock lock(mutex_);
  if (!isStopped_ && !isFinishing_) {
    isFinishing_ = true;
    // Without an open stream nothing is posted: handleOpen sees isFinishing_ and sends the end of
    // stream itself.
    if (client_ && isOpen_) {
      postDrain(lock);
      postEndOfStream(lock);
    } else {
      logger_.info("STT finish deferred until the socket opens");
      needsFinishDeadline_ = true;
    }
  }
  // A repeated finish restarts the deadline.
  if (needsFinishDeadline_) armFinishDeadline(lock);
}

void SttSessionController::armFinishDeadline(std::unique_lock<std::mutex>&) {
  connectDeadline_.reset();  // the finish deadline is the shorter word on this connection
  const uint64_t generation = generation_;
  finishDeadline_ = scheduler_.singleShot(kFinishDeadline, [this, generation] {
    {
      std::lock_guard lock(mutex_);
      if (generation != generation_ || isOpen_ || isStopped_) return;
    }
    logger_.notice("STT did not open before the finish deadline — falling back to the local engine");
    endSession(generation, {{kUnavailable, kQuietEnd}, true});
  });
}

void SttSessionController::handleFrame(uint64_t serial, const SttInboundFrame& frame) {
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    if (serial != clientSerial_ || isStopped_) return;
    // Read under the same lock as the serial check, so emitEvent drops the event if another
    // session starts in between.
    generation = generation_;
  }
  switch (frame.kind) {
    case SttInboundFrame::Kind::completionMarker:
      logger_.info("STT completion marker received");
      // Only starts the close; the session goes on until the client reports its end to
      // handleClose.
      if (RelaySttStreamClient* client = clientOf(serial)) client->close();
      return;
    case SttInboundFrame::Kind::error:
      logger_.error("STT error frame: %{public}s %{public}s", {frame.code, frame.message});
      return;  // the relay's close follows
    default:
      // A frame for which streamEvent yields nothing is passed over silently.
      if (auto event = streamEvent(frame)) emitEvent(generation, *event);
      return;
  }
}

void SttSessionController::handleClose(uint64_t serial, SttCloseReason reason) {
  using Kind = SttCloseDisposition::Kind;
  SttCloseDisposition disposition;
  uint64_t generation = 0;
  std::unique_ptr<RelaySttStreamClient> dropped;
  {
    std::lock_guard lock(mutex_);
    if (serial != clientSerial_) return;  // not the adopted client (any more)
    generation = generation_;
    // Decision and state change share one lock, so a finish or stop from elsewhere can't fall
    // between them.
    disposition = closeDisposition(reason, isStopped_, isFinishing_, reconnectAttempt_);
    if (disposition.kind == Kind::reconnect || disposition.kind == Kind::fallBack) {
      // Taken out only for a reconnect or a fallback; for the other endings endSession takes the
      // client.
      dropped = std::move(client_);
      clientSerial_ = 0;
      isOpen_ = false;
      // Raised after closeDisposition has used the old value, so the first lost connection is
      // judged with 0 attempts.
      if (disposition.kind == Kind::reconnect) ++reconnectAttempt_;
    }
  }
  if (dropped) {
    dropped->abort();
    // The client is still inside its onClose call here, so it must not be destroyed on the spot.
    release(std::move(dropped));
  }
  if (disposition.gaveUp) {
    logger_.error("STT giving up after %{public}ld reconnect attempts", {static_cast<long>(kSttMaxReconnectAttempts)});
  }
  logger_.info("STT close handled (reason=%{public}s)", {closeReasonName(reason)});
  switch (disposition.kind) {
    case Kind::end:
      // A revoked ticket would fail every later dictation until it expired.
      if (reason == SttCloseReason::authRejected) tickets_.invalidate();
      endSession(generation, {{disposition.isUserFacingError ? kUserFacingEnd : kQuietEnd}, false});
      return;
    case Kind::reconnect:
      emitEvent(generation, notice(EngineNotice::Kind::reconnecting));
      scheduleConnect();
      return;
    case Kind::ignore:
      return;
    case Kind::complete:
      // No notices: the handler hears nothing more, and endSession resumes the waiter.
      endSession(generation, {{}, false});
      return;
    case Kind::fallBack:
      logger_.notice("STT needs to wait before reconnecting — falling back to the local engine");
      endSession(generation, {{kUnavailable, kQuietEnd}, false});
      return;
  }
}

void SttSessionController::waitForCompletion(std::function<void()> resume) {
  std::function<void()> released;
  bool ended = false;
  {
    std::lock_guard lock(mutex_);
    if (isStopped_) {
      ended = true;
    } else {
      // There is room for one waiter; a newer one takes its place and the older is resumed rather
      // than left hanging.
      released = std::move(completion_);
      completion_ = std::move(resume);
      const auto timeout = connectedWithVocab_ ? kCompletionTimeoutWithVocabulary : kCompletionTimeout;
      const uint64_t generation = generation_;
      completionTimeout_ = scheduler_.singleShot(timeout, [this, generation, timeout] {
        {
          std::lock_guard lock(mutex_);
          if (generation != generation_) {
            logger_.debug("Ignoring a completion timeout from a superseded session");
            return;
          }
        }
        logger_.notice("STT completion timed out after %{public}fs — closing the session", {seconds(timeout)});
        // endSession also posts the waiter, so a relay that never closes can't hold it past the
        // time-out.
        endSession(generation, {{}, true});
      });
    }
  }
  // The session is already over and nothing would resume the waiter later, so it is posted at
  // once.
  if (ended) post_(std::move(resume));
  if (released) post_(std::move(released));
}

void SttSessionController::abort() {
  logger_.info("STT session aborted");
  // Without a generation the ending applies to whichever session is current, and the handler gets
  // no notice.
  endSession(std::nullopt, {{}, true});
}

// Takes handler, client, waiter and timers out under the lock and acts on them after it. A second
// call for the same session finds isStopped_ set and returns, so notices and waiter are not served
// twice.
void SttSessionController::endSession(std::optional<uint64_t> generation, Ending ending) {
  EventHandler handler;
  std::unique_ptr<RelaySttStreamClient> client;
  std::function<void()> waiter;
  std::unique_ptr<platform::Timer> timers[3];
  {
    std::lock_guard lock(mutex_);
    if (isStopped_ || (generation && *generation != generation_)) return;
    isStopped_ = true;  // decided and marked under one lock: a session ends once
    isOpen_ = false;
    pendingAudio_.clear();
    handler = std::move(onEvent_);
    onEvent_ = nullptr;
    client = std::move(client_);
    clientSerial_ = 0;
    waiter = std::move(completion_);
    completion_ = nullptr;
    timers[0] = std::move(connectDeadline_);  // one of them may be running this ending
    timers[1] = std::move(finishDeadline_);
    timers[2] = std::move(completionTimeout_);
  }
  for (const EngineStreamEvent& event : ending.notices) {
    // Called without the lock, so the handler may call back into the controller; what is still to
    // be done below lives in locals that a new start can't touch.
    if (handler) handler(event);
  }
  // abortClient is false when the client itself reported the end and there is nothing left to
  // abort.
  if (client && ending.abortClient) client->abort();
  if (client) release(std::move(client));
  // Posted after the notices, so the handler has heard of the end before the waiter resumes.
  if (waiter) post_(std::move(waiter));
}

// The empty task exists to own the client until the main loop gets to it, by when the client's own
// callback has returned. The shared_ptr makes the lambda copyable, which std::function requires.
void SttSessionController::release(std::unique_ptr<RelaySttStreamClient> client) {
  post_([client = std::shared_ptr<RelaySttStreamClient>(std::move(client))] {});
}

void SttSessionController::emitEvent(uint64_t generation, const EngineStreamEvent& event) {
  EventHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (isStopped_ || generation != generation_) return;
    // A copy, since more events may follow and endSession may take the original while this call
    // runs.
    handler = onEvent_;
  }
  if (handler) handler(event);
}

}  // namespace sorvane::online
