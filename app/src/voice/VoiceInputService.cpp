/*
 * Carries a recording session from the claim of the microphone to its release. A start raises the
 * session token, empties the sample buffer, installs a sample handler that carries the token, and
 * settles the engine once the capture runs. From then on the feed decides whether a block is
 * stored, sent to the engine or both. Code that acts late, such as a handler, a timer or a
 * clean-up step, compares its token with the current one and leaves a newer session alone.
 * Releasing drops the session engine, so abort the stream before that.
 */
#include "src/voice/VoiceInputService.h"

#include "platform/UserDefaults.h"
#include "src/core/ReplacementApplier.h"
#include "src/core/TextLimits.h"
#include "src/voice/PushToTalkSession.h"
#include "src/voice/StreamingSession.h"

#include <QMetaObject>

#include <chrono>

namespace sorvane {

namespace {

QString key(const char* k) { return QString::fromLatin1(k); }

}  // namespace

// The correction step is built from the members, not from deps, whose client pointer has been
// moved out by then. This relies on the header declaring llmClient_ and logger_ before llmStep_.
VoiceInputService::VoiceInputService(Dependencies deps, QObject* parent)
    : QObject(parent),
      settings_(deps.settings),
      capture_(deps.capture),
      engines_(std::move(deps.engines)),
      llmClient_(std::move(deps.llmCorrection)),
      identity_(std::move(deps.identity)),
      scheduler_(deps.scheduler),
      logger_(QStringLiteral("VoiceInputService"), deps.log),
      textPostProcessor_(platform::Logger(QStringLiteral("TextPostProcessor"), deps.log)),
      llmStep_(llmClient_, logger_) {
  anchor_->self = this;
  // Both reports come on the main thread, where the destructor also removes them.
  capture_.setOnUnexpectedStop([this] {
    if (onUnexpectedStop) onUnexpectedStop();
  });
  capture_.setOnPreparingChange([this](bool preparing) {
    if (onMicrophonePreparingChange) onMicrophonePreparingChange(preparing);
  });
}

// Must not run inside a withService() callback: that thread holds the anchor's mutex shared and
// would wait here for itself.
VoiceInputService::~VoiceInputService() {
  {
    // Waits for engine and capture callbacks that are running now; later ones find no service.
    std::unique_lock lock(anchor_->mutex);
    anchor_->self = nullptr;
  }
  capture_.setOnUnexpectedStop({});
  capture_.setOnPreparingChange({});
}

// Queued even when the caller is already on the main thread, so fn runs after the caller has
// returned to the event loop and let go of its locks.
void VoiceInputService::post(std::function<void()> fn) {
  // Queued on the service itself: Qt drops the call when the service is deleted before it runs.
  QMetaObject::invokeMethod(this, std::move(fn), Qt::QueuedConnection);
}

// --- engine choice ---------------------------------------------------------------------------------------------

EngineChoice VoiceInputService::selectedEngineChoice() const {
  // Any kind other than parlet counts as a wish for the online engine. Whether it can be met
  // depends on two more facts: an online engine exists, and a user hash is cached.
  const bool wanted = settings_.engineKind() != EngineKind::parlet;
  return SpeechEngineSet::resolve(wanted, engines_.online != nullptr, identity_->cachedUserHash().has_value());
}

std::shared_ptr<engine::SpeechEngine> VoiceInputService::engineFor(const EngineChoice& choice) const {
  if (choice.useOnline && engines_.online) return engines_.online;
  return engines_.local;
}

// Takes engineMutex_, so it must not be called with that lock held. Without a session engine the
// settings are read at each call, and two calls may give different engines.
std::shared_ptr<engine::SpeechEngine> VoiceInputService::currentEngine() const {
  {
    std::lock_guard lock(engineMutex_);
    if (sessionEngine_) return sessionEngine_;
  }
  return engineFor(selectedEngineChoice());
}

void VoiceInputService::resolveEngine() {
  const EngineChoice choice = selectedEngineChoice();
  const auto engine = engineFor(choice);
  // Tells whether this call set the engine. One that is already there, such as the local engine
  // after a switch, is kept, and the fall-back is then not logged again.
  bool setNow = false;
  {
    std::lock_guard lock(engineMutex_);
    if (!sessionEngine_) {
      sessionEngine_ = engine;
      setNow = true;
    }
  }
  if (setNow && choice.reason) {
    const bool wanted = settings_.engineKind() != EngineKind::parlet;
    logger_.notice("Engine fell back to local (selected=%{public}s, reason=%{public}s)",
                   {wanted ? QStringLiteral("speechmatics") : QStringLiteral("parlet"), *choice.reason});
  }
}

// Judged by the engine in use, not the one wished for: a session that has switched to an engine of
// another kind gets no correction, even with the setting on.
bool VoiceInputService::isLLMCorrectionEnabled() const {
  return settings_.defaults().boolValue(key(SettingsKey::llmCorrectionEnabled)) &&
         currentEngine()->kind() == EngineKind::speechmatics;
}

void VoiceInputService::switchToLocalEngine() {
  {
    std::lock_guard lock(engineMutex_);
    sessionEngine_ = engines_.local;
  }
  // Read now, so that the posted report names the engine of this switch whatever happens before it
  // runs.
  const EngineKind kind = engines_.local->kind();
  post([this, kind] {
    if (onEngineChanged) onEngineChanged(kind);
  });
}

// --- engine life cycle -----------------------------------------------------------------------------------------

QCoro::Task<engine::EngineResult<void>> VoiceInputService::startEngines() {
  QPointer<VoiceInputService> guard(this);
  // Copied before the first await: the code after it works on these locals and needs no member of
  // the service, which may be gone by then.
  const auto primary = currentEngine();
  const auto others = engines_.allEngines();
  const platform::Logger logger = logger_;
  if (auto started = co_await primary->start(); !started) co_return started;
  for (const auto& engine : others) {
    if (engine == primary) continue;
    if (auto started = co_await engine->start(); !started) {
      logger.error("Fallback engine unavailable: %s", {engine::describe(started.error())});
    }
  }
  logger.info("Speech engine started (engine=%{public}s)", {rawValue(primary->kind())});
  co_return engine::EngineResult<void>{};
}

QCoro::Task<engine::EngineResult<void>> VoiceInputService::applyEngineSettings() {
  const QList<GlossaryEntry> entries = settings_.defaults().boolValue(key(SettingsKey::glossaryEnabled))
                                           ? sanitizedGlossary(settings_.glossaryEntries())
                                           : QList<GlossaryEntry>{};
  const auto primary = currentEngine();
  const auto others = engines_.allEngines();
  const platform::Logger logger = logger_;
  // Kept rather than returned at once, so that the other engines still get the glossary when the
  // first one fails.
  std::optional<engine::EngineError> primaryFailure;
  if (auto applied = co_await primary->applyGlossary(entries); !applied) primaryFailure = applied.error();
  for (const auto& engine : others) {
    if (engine == primary) continue;
    if (auto applied = co_await engine->applyGlossary(entries); !applied) {
      logger.error("Fallback engine settings not applied: %s", {engine::describe(applied.error())});
    }
  }
  if (primaryFailure) co_return engine::engineFailure(*primaryFailure);
  logger.info("Engine settings applied (%{public}ld glossary entries)", {static_cast<long>(entries.size())});
  co_return engine::EngineResult<void>{};
}

QCoro::Task<void> VoiceInputService::warmUpGlossary() {
  if (!identity_->cachedUserHash()) co_return;
  if (!settings_.defaults().boolValue(key(SettingsKey::glossaryEnabled))) co_return;
  if (sanitizedGlossary(settings_.glossaryEntries()).isEmpty()) co_return;
  const std::shared_ptr<engine::SpeechEngine> engine = engines_.online ? engines_.online : engines_.local;
  // There is no await between this check and the opening of the stream, so no other main-thread
  // code can start a session in between.
  if (!hasNoSessionInFlight()) co_return;
  const platform::Logger logger = logger_;
  // The event handler is empty on purpose: no audio is sent, and only the opening and finishing of
  // the stream matter.
  if (auto opened = engine->startStreaming(0, SttStreamOptions{}, [](EngineStreamEvent) {}); !opened) {
    logger.notice("Glossary warm-up unavailable: %{public}s", {engine::describe(opened.error())});
    co_return;
  }
  engine->finishStreaming();
  (void)co_await engine->waitForCompletion();
  logger.info("Glossary warmed up");
}

void VoiceInputService::stopEngines() {
  for (const auto& engine : engines_.allEngines()) engine->stop();
  logger_.info("Speech engines stopped");
}

void VoiceInputService::cleanup() {
  // Comes before the engines stop, so that the abort of a running stream still reaches a running
  // engine.
  cancelRecording();
  stopEngines();
  logger_.info("VoiceInputService cleaned up");
}

// --- session start and end -------------------------------------------------------------------------------------

uint64_t VoiceInputService::currentToken() const {
  std::lock_guard lock(bufferMutex_);
  return sessionToken_;
}

QCoro::Task<engine::EngineResult<void>> VoiceInputService::startRecording(bool livePushToTalk, bool editMode) {
  uint64_t token = 0;
  {
    std::lock_guard lock(bufferMutex_);
    // Raising the token retires the previous session: its late blocks, its dictionary timer and
    // its release no longer match.
    token = ++sessionToken_;
    audioBuffer_.clear();  // keeps the capacity
    hasUnsentStreamAudio_ = true;
    keepsStreamAudio_ = false;
    feed_ = Feed::buffer;
  }
  const std::optional<QString> micUID = settings_.defaults().stringValue(key(SettingsKey::selectedMicrophoneUID));
  logger_.info("startRecording() called, selectedMicUID=%s", {micUID.value_or(QStringLiteral("nil"))});

  stopWakeWordListening();

  bool captureWasRunning = false;
  {
    std::lock_guard lock(ownerMutex_);
    // Only a capture that the standby was running counts here. The check and the change of owner
    // share one lock, so no other owner can step in between them.
    if (captureOwner_ == CaptureOwner::standby) captureWasRunning = capture_.isStarted();
    captureOwner_ = CaptureOwner::session;
  }

  // Read once and kept for the session: edits to the settings take effect at the next start. A
  // list that cannot be read counts as no rules.
  const QList<ReplacementEntry> rules = normalizedReplacementEntries(
      settings_.readReplacementsJSON(key(SettingsKey::replacementEntries)).value_or(QList<ReplacementEntry>{}));
  {
    std::lock_guard lock(bufferMutex_);
    sessionReplacements_ = rules;
    sessionEditMode_ = editMode;
  }

  capture_.setSelectedDeviceUID(micUID);
  // The handler goes in before the capture is started, so that the first blocks already find this
  // session.
  prependPreRoll(captureWasRunning, token);

  // The service owns the anchor, so an expired reference after the await means the service is gone
  // and no member may be touched.
  const std::weak_ptr<Anchor> alive = anchor_;
  // A count needs no reset, unlike a flag: 3 here and 4 after the await means that one cancel came
  // in between.
  const uint64_t cancelsBefore = cancels_;
  const quillon::Expected<void, DictationAppError> started = co_await capture_.startInBackground();
  if (alive.expired()) co_return engine::engineFailure(DictationAppError::audioEngineError(QStringLiteral("Gone")));
  if (!started) {
    std::lock_guard lock(ownerMutex_);
    if (captureOwner_ == CaptureOwner::session) captureOwner_ = CaptureOwner::none;
    co_return engine::engineFailure(started.error());
  }
  if (cancels_ != cancelsBefore) {
    // Cancelled while the capture started: what the cancel stopped stays stopped.
    capture_.stop();
    logger_.info("Recording cancelled while the microphone started");
    co_return engine::engineFailure(DictationAppError::audioEngineError(QStringLiteral("Recording cancelled")));
  }

  // Must follow the cancel check. The cancel has already released the session, so an engine set
  // before that check would stay behind as the session engine.
  resolveEngine();
  // The flag keeps the status from being posted twice and tells releaseCapture() that there is one
  // to clear.
  if (currentEngine() == engines_.local && !engines_.local->isReady() && !showsEngineAway_) {
    // The local engine is being relaunched: the dictation waits for it, and says so.
    showsEngineAway_ = true;
    postSessionStatus(VoiceSessionStatus::reconnecting);
  }

  // An engine that transcribes a whole buffer needs no stream now: the feed stays on buffer and
  // the audio gathers there until the stop.
  if (livePushToTalk && !currentEngine()->bufferedTranscribing()) {
    if (auto live = startLivePushToTalk(token); !live) {
      capture_.stop();
      releaseCapture(token);
      logger_.error("Failed to start live push-to-talk: %s", {engine::describe(live.error())});
      co_return live;
    }
  }
  logger_.info("Recording started");
  co_return {};
}

void VoiceInputService::appendSessionSamples(uint64_t token, const std::vector<float>& samples) {
  std::lock_guard lock(bufferMutex_);
  if (token != sessionToken_) return;  // a late block of an earlier session
  switch (feed_) {
    case Feed::buffer:
      audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
      return;
    case Feed::live:
      // Live push-to-talk stores its audio as well as sending it. Falling through does not store
      // the block twice, because snapshotAndFeed() turns keepsStreamAudio_ off when it sets this
      // feed.
      audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
      [[fallthrough]];
    case Feed::stream:
      if (keepsStreamAudio_) {
        audioBuffer_.insert(audioBuffer_.end(), samples.begin(), samples.end());
        // Trimmed in steps of 10 s, not at every block.
        if (audioBuffer_.size() > kMaxKeptStreamSamples + 10 * kSampleRate) {
          // The buffer may reach 2,080,000 samples (130 s). The block that goes beyond this cuts
          // it back to the newest 1,920,000 (120 s), so the remaining samples are moved about once
          // in 10 s of audio.
          audioBuffer_.erase(audioBuffer_.begin(),
                             audioBuffer_.begin() + static_cast<std::ptrdiff_t>(audioBuffer_.size() - kMaxKeptStreamSamples));
        }
      }
      // Sent under the buffer lock so that no block overtakes the buffered audio sent when the stream opened.
      currentEngine()->sendAudio(samples);
      return;
  }
}

void VoiceInputService::prependPreRoll(bool captureWasRunning, uint64_t token) {
  std::weak_ptr<Anchor> weak = anchor_;
  // The handler holds only a weak anchor and its own token, so it can outlive both the service and
  // the session without harm to either.
  std::vector<float> preRoll = capture_.setSampleHandler(
      [weak, token](const std::vector<float>& samples) {
        withService(weak, [&](VoiceInputService& self) { self.appendSessionSamples(token, samples); });
      },
      captureWasRunning);
  if (preRoll.empty()) return;
  {
    std::lock_guard lock(bufferMutex_);
    if (token != sessionToken_) return;
    // Put at the front, because the new handler may already have appended blocks before this lock
    // was taken, and the pre-roll is older than they are.
    audioBuffer_.insert(audioBuffer_.begin(), preRoll.begin(), preRoll.end());
  }
  logger_.info("Pre-roll prepended (%{public}ld samples)", {static_cast<long>(preRoll.size())});
}

// Sends the buffer to the engine and switches the feed. With onlyUnsent, the first call sends the
// audio and clears the flag; a second stream of the session then sends nothing old, unless
// holdStreamAudioForReplay() has set the flag again. An empty result can also mean a stale token,
// and then the feed is unchanged.
std::vector<float> VoiceInputService::snapshotAndFeed(uint64_t token, Feed feed, bool onlyUnsent) {
  // One step under the buffer lock: the blocks the capture delivers from now on follow the copy sent here.
  std::lock_guard lock(bufferMutex_);
  if (token != sessionToken_) return {};
  std::vector<float> copy;
  // Copied, not moved: the audio stays in the buffer, so a later fall-back can send it again.
  if (!onlyUnsent || hasUnsentStreamAudio_) copy = audioBuffer_;
  if (onlyUnsent) hasUnsentStreamAudio_ = false;
  feed_ = feed;
  const auto engine = currentEngine();
  // The local engine has nothing to fall back to, so blocks are kept only for a stream on another
  // engine.
  keepsStreamAudio_ = feed == Feed::stream && engine != engines_.local;
  if (!copy.empty()) engine->sendAudio(copy);
  return copy;
}

void VoiceInputService::forgetKeptStreamAudio(uint64_t token) {
  std::lock_guard lock(bufferMutex_);
  // After a hold the feed is back on buffer, so a late final of the online stream cannot erase the
  // audio that waits for its replay.
  if (token != sessionToken_ || !keepsStreamAudio_ || feed_ != Feed::stream) return;
  audioBuffer_.clear();
}

void VoiceInputService::holdStreamAudioForReplay(uint64_t token) {
  std::lock_guard lock(bufferMutex_);
  if (token != sessionToken_ || !keepsStreamAudio_) return;
  keepsStreamAudio_ = false;
  feed_ = Feed::buffer;
  // Makes the next snapshotAndFeed() with onlyUnsent send the whole buffer: the kept audio first,
  // then the blocks added since the hold.
  hasUnsentStreamAudio_ = true;
}

// Gives up what the session holds but does not stop the capture, so stop it first. The locks are
// taken one after another, not nested, which keeps the lock order out of play.
void VoiceInputService::releaseCapture(uint64_t token) {
  if (token != currentToken()) return;  // a newer session owns the microphone now
  cancelDictionaryWatchAndClearStatus(token);
  dictionaryWatch_.reset();
  if (showsEngineAway_) {
    showsEngineAway_ = false;
    postSessionStatus(std::nullopt);
  }
  {
    std::lock_guard lock(engineMutex_);
    // From here currentEngine() follows the settings again, and the next start can choose another
    // engine.
    sessionEngine_.reset();
  }
  {
    std::lock_guard lock(bufferMutex_);
    sessionEditMode_ = false;
  }
  std::lock_guard lock(ownerMutex_);
  // An owner other than the session keeps the microphone.
  if (captureOwner_ == CaptureOwner::session) captureOwner_ = CaptureOwner::none;
}

// An empty result means either that nothing is buffered or that a newer session owns the buffer;
// the caller cannot tell which.
std::vector<float> VoiceInputService::takeAudioBuffer(uint64_t token) {
  std::lock_guard lock(bufferMutex_);
  if (token != sessionToken_) return {};
  // The samples leave whole, without a copy; the next session starts with the room this one needed (an untouched
  // reservation, which costs no memory until it is filled).
  std::vector<float> taken;
  taken.swap(audioBuffer_);
  audioBuffer_.reserve(taken.capacity());
  return taken;
}

size_t VoiceInputService::bufferedSampleCount() const {
  std::lock_guard lock(bufferMutex_);
  return audioBuffer_.size();
}

void VoiceInputService::clearAudioBuffer(uint64_t token) {
  std::lock_guard lock(bufferMutex_);
  if (token == sessionToken_) audioBuffer_.clear();
}

QString VoiceInputService::applySessionReplacements(const QString& text) const {
  if (text.isEmpty()) return text;
  QList<ReplacementEntry> rules;
  {
    std::lock_guard lock(bufferMutex_);
    // The rules are copied so that the text work runs outside the lock, which the capture thread
    // needs for every block.
    rules = sessionReplacements_;
  }
  return ReplacementApplier::apply(rules, text);
}

// An empty status tells the owner to clear the one on show.
void VoiceInputService::postSessionStatus(std::optional<VoiceSessionStatus> status) {
  post([this, status] {
    if (onSessionStatus) onSessionStatus(status);
  });
}

void VoiceInputService::abortAllSessions() {
  std::vector<std::shared_ptr<StreamingSession>> sessions;
  {
    std::lock_guard lock(vadMutex_);
    if (streamingSession_) sessions.push_back(streamingSession_);
    for (const auto& s : drainingSessions_) {
      // The current session may also be on the draining list; it is taken once.
      if (s != streamingSession_) sessions.push_back(s);
    }
    for (const auto& s : sessions) {
      // The flags change under the same lock that guards the lists, so no one finds a listed
      // session half aborted. The local list keeps the streaming sessions alive until the lock is
      // released.
      s->isActive = false;
      s->canDeliver = false;
      s->deliveryChain->cancel();
      s->accumulated.clear();
    }
    streamingSession_.reset();
    pushToTalkSession_.reset();
    drainingSessions_.clear();
  }
  // Outside vadMutex_: an engine may wait for its own callback thread, which takes vadMutex_.
  currentEngine()->abortStreaming();
}

void VoiceInputService::cancelRecording() {
  ++cancels_;
  const uint64_t token = currentToken();
  capture_.stop();
  // Must come before releaseCapture(): once the session engine is dropped, currentEngine() goes by
  // the settings and the abort could reach the wrong engine.
  abortAllSessions();
  clearAudioBuffer(token);
  releaseCapture(token);
  logger_.info("Recording cancelled");
}

bool VoiceInputService::hasNoSessionInFlight() const {
  {
    std::lock_guard lock(vadMutex_);
    if (streamingSession_ || pushToTalkSession_) return false;
  }
  // A buffered push-to-talk has no session object: it runs while its capture records and while its stop awaits
  // the transcription.
  if (*stopsInFlight_ > 0) return false;
  std::lock_guard lock(ownerMutex_);
  // An owner still set to session with a stopped capture does not count as a running session.
  return !(captureOwner_ == CaptureOwner::session && capture_.isStarted());
}

// Counted up here and down in the destructor, so an early return or a destroyed coroutine frame
// gives the count back too.
VoiceInputService::StopInFlight::StopInFlight(std::shared_ptr<std::atomic<int>> count) : count_(std::move(count)) {
  ++*count_;
}

VoiceInputService::StopInFlight::~StopInFlight() { --*count_; }

// Returns a shared pointer, so the caller's session stays alive even if a cancel resets the member
// meanwhile.
std::shared_ptr<VoiceInputService::PushToTalkSession> VoiceInputService::pushToTalkSession() const {
  std::lock_guard lock(vadMutex_);
  return pushToTalkSession_;
}

// --- dictionary notice -----------------------------------------------------------------------------------------

void VoiceInputService::startDictionaryWatch() {
  // With the glossary off, or empty after clean-up, there is nothing to announce and no timer is
  // set.
  if (!settings_.defaults().boolValue(key(SettingsKey::glossaryEnabled))) return;
  if (sanitizedGlossary(settings_.glossaryEntries()).isEmpty()) return;
  uint64_t token = 0;
  {
    std::lock_guard lock(bufferMutex_);
    token = sessionToken_;
    dictionaryWatchArmed_ = true;
    dictionaryWatchToken_ = token;
  }
  // Replacing the handle cancels an earlier watch.
  dictionaryWatch_ = scheduler_.singleShot(std::chrono::seconds(2), [this, token] {
    {
      std::lock_guard lock(bufferMutex_);
      // A cancel at 1.5 s only disarms the watch; if the timer still fires at 2 s, it ends here
      // without a notice. A cancel at 3 s finds the notice marked as shown.
      if (!dictionaryWatchArmed_ || dictionaryWatchToken_ != token) return;
      didShowDictionaryNotice_ = true;
    }
    postSessionStatus(VoiceSessionStatus::preparingDictionary);
  });
}

bool VoiceInputService::cancelDictionaryWatch(uint64_t token) {
  // Any thread: the timer itself stays until the main thread drops it; disarming is what counts.
  std::lock_guard lock(bufferMutex_);
  if (token != sessionToken_) return false;
  dictionaryWatchArmed_ = false;
  // The mark is read and cleared in one step, so only one caller is told to take the notice down.
  const bool shown = didShowDictionaryNotice_;
  didShowDictionaryNotice_ = false;
  return shown;
}

void VoiceInputService::cancelDictionaryWatchAndClearStatus(uint64_t token) {
  // Nothing is posted when no notice was shown, so a status set for another reason is not wiped.
  if (cancelDictionaryWatch(token)) postSessionStatus(std::nullopt);
}

}  // namespace sorvane
