// Idle capture of VoiceInputService: the pre-roll standby, which keeps the microphone open so that the moments
// before a dictation are kept, and the wake-word listener, which streams the microphone into the local engine and
// reports the wake phrase. Both share the one capture with the sessions through the capture owner.

#include "src/voice/VoiceInputService.h"

#include "platform/UserDefaults.h"
#include "src/core/TextLimits.h"

namespace sorvane {

VoiceInputService::CaptureOwner VoiceInputService::captureOwner() const {
  std::lock_guard lock(ownerMutex_);
  return captureOwner_;
}

bool VoiceInputService::isWakeWordListening() const {
  std::lock_guard lock(ownerMutex_);
  return isWakeWordListening_;
}

void VoiceInputService::setPreRollStandby(bool wanted) {
  bool start = false;
  bool stop = false;
  {
    std::lock_guard lock(ownerMutex_);
    preRollStandbyDesired_ = wanted;
    if (wanted && captureOwner_ == CaptureOwner::none) {
      captureOwner_ = CaptureOwner::standby;
      start = true;
    } else if (!wanted && captureOwner_ == CaptureOwner::standby) {
      captureOwner_ = CaptureOwner::none;
      stop = true;
    }
  }
  if (start) startPreRollStandby();  // runs on by itself while the capture starts
  if (stop) {
    capture_.stop();
    logger_.info("Pre-roll standby stopped");
  }
}

QCoro::Task<> VoiceInputService::startPreRollStandby() {
  capture_.setSelectedDeviceUID(
      settings_.defaults().stringValue(QString::fromLatin1(SettingsKey::selectedMicrophoneUID)));
  capture_.setOnAudioSamples({});  // the capture then only fills its pre-roll
  const std::weak_ptr<Anchor> alive = anchor_;
  auto starting = capture_.startInBackground();
  const quillon::Expected<void, DictationAppError> started = co_await starting;
  if (alive.expired()) co_return;
  if (!started) {
    logger_.notice("Pre-roll standby unavailable: %{public}s", {started.error().errorDescription()});
    std::lock_guard lock(ownerMutex_);
    if (captureOwner_ == CaptureOwner::standby) captureOwner_ = CaptureOwner::none;
    co_return;
  }
  bool unwanted = false;
  {
    // Switched off while the capture started (a session or the wake word taking over keep it).
    std::lock_guard lock(ownerMutex_);
    unwanted = captureOwner_ == CaptureOwner::none;
  }
  if (unwanted) {
    capture_.stop();
    logger_.info("Pre-roll standby stopped");
    co_return;
  }
  logger_.info("Pre-roll standby started");
}

void VoiceInputService::rollBackWakeWordOwner() {
  if (captureOwner_ != CaptureOwner::wakeWord || isWakeWordListening_) return;
  captureOwner_ = (preRollStandbyDesired_ && capture_.isStarted()) ? CaptureOwner::standby : CaptureOwner::none;
}

void VoiceInputService::startWakeWordListening() { armWakeWord(); }

QCoro::Task<> VoiceInputService::armWakeWord() {
  {
    std::unique_lock lock(ownerMutex_);
    const bool free = captureOwner_ == CaptureOwner::none || captureOwner_ == CaptureOwner::standby;
    if (!free || isWakeWordListening_) {
      lock.unlock();
      releaseStuckCaptureOwner();
      co_return;
    }
    captureOwner_ = CaptureOwner::wakeWord;
  }
  const QString phrase = normalizedWakePhrase(settings_.wakeWordPhrase());
  const auto engine = engines_.local;
  if (graphemeCount(phrase) < kWakePhraseMinimumCharacters || !engine->isReady()) {
    std::lock_guard lock(ownerMutex_);
    rollBackWakeWordOwner();
    co_return;
  }
  int64_t generation = 0;
  {
    std::lock_guard lock(ownerMutex_);
    generation = ++wakeWordGeneration_;
  }
  std::weak_ptr<Anchor> weak = anchor_;
  auto opened = engine->startStreaming(
      settings_.vadHangoverFrames(), SttStreamOptions{}, [weak, phrase, generation](EngineStreamEvent event) {
        // The stream's end is the listener's failure: it no longer hears anything.
        if (const auto* notice = std::get_if<EngineNotice>(&event.value);
            notice && notice->kind == EngineNotice::Kind::ended) {
          withService(weak, [&](VoiceInputService& self) {
            self.post([&self, generation] { self.handleWakeWordStreamEnded(generation); });
          });
          return;
        }
        // Only finals count; they are judged on the main thread.
        const auto* final = std::get_if<EngineStreamEvent::Final>(&event.value);
        if (!final) return;
        withService(weak, [&](VoiceInputService& self) {
          self.post([&self, text = final->result.text, phrase, generation] {
            self.handleWakeWordFinal(text, generation, phrase);
          });
        });
      });
  if (!opened) {
    logger_.notice("Wake word listening unavailable: %{public}s", {engine::describe(opened.error())});
    std::lock_guard lock(ownerMutex_);
    rollBackWakeWordOwner();
    co_return;
  }
  capture_.setSelectedDeviceUID(
      settings_.defaults().stringValue(QString::fromLatin1(SettingsKey::selectedMicrophoneUID)));
  std::weak_ptr<engine::BufferedTranscribing> weakEngine = engine;
  capture_.setOnAudioSamples([weakEngine](const std::vector<float>& samples) {
    if (auto e = weakEngine.lock()) e->sendAudio(samples);
  });
  const std::weak_ptr<Anchor> alive = anchor_;
  auto starting = capture_.startInBackground();
  const quillon::Expected<void, DictationAppError> started = co_await starting;
  if (alive.expired()) co_return;
  // While the capture started, the listening may have been stopped (a new generation, no owner), or a session or a
  // newer listener may have taken the capture and the engine's stream: only what nobody took is undone here.
  bool current = false;
  bool unowned = false;
  {
    std::lock_guard lock(ownerMutex_);
    current = captureOwner_ == CaptureOwner::wakeWord && generation == wakeWordGeneration_;
    unowned = captureOwner_ == CaptureOwner::none;
    if (current && started) isWakeWordListening_ = true;
  }
  if (!started) {
    logger_.notice("Wake word capture unavailable: %{public}s", {started.error().errorDescription()});
    if (current || unowned) {
      engine->abortStreaming();
      capture_.setOnAudioSamples({});
      std::lock_guard lock(ownerMutex_);
      rollBackWakeWordOwner();
    }
    co_return;
  }
  const bool superseded = !current;
  if (superseded) {
    if (unowned) {
      engine->abortStreaming();
      capture_.setOnAudioSamples({});
      capture_.stop();
    }
    logger_.info("Wake word listening superseded while starting");
  } else {
    logger_.info("Wake word listening started");
  }
}

void VoiceInputService::handleWakeWordFinal(const QString& text, int64_t generation, const QString& phrase) {
  bool listening = false;
  {
    std::lock_guard lock(ownerMutex_);
    if (generation != wakeWordGeneration_) return;
    listening = isWakeWordListening_;
  }
  if (!listening || graphemeCount(phrase) < kWakePhraseMinimumCharacters) return;
  // The idle transcript is speech not meant for the application: it is never logged.
  if (!normalizedWakePhrase(text).contains(phrase)) return;
  logger_.info("Wake word detected");
  capture_.clearPreRoll();  // the wake phrase must not lead the coming dictation
  stopWakeWordListening();
  if (onWakeWordDetected) onWakeWordDetected();
}

void VoiceInputService::handleWakeWordStreamEnded(int64_t generation) {
  {
    std::lock_guard lock(ownerMutex_);
    if (generation != wakeWordGeneration_ || !isWakeWordListening_) return;
  }
  logger_.error("Wake word stream ended — listening stopped until the engine is back");
  // The wish stays: the listener is armed again when the local engine is ready.
  stopWakeWordListening();
}

void VoiceInputService::localEngineReadinessChanged(bool ready) {
  if (!ready) {
    // A dictation under way shows that its engine is away.
    bool sessionRuns = false;
    {
      std::lock_guard lock(ownerMutex_);
      sessionRuns = captureOwner_ == CaptureOwner::session;
    }
    if (sessionRuns && !showsEngineAway_) {
      showsEngineAway_ = true;
      postSessionStatus(VoiceSessionStatus::reconnecting);
    }
    return;
  }
  if (showsEngineAway_) {
    showsEngineAway_ = false;
    postSessionStatus(std::nullopt);
  }
  // The idle capture comes back with the engine, as it was wished.
  bool standbyWanted = false;
  bool idle = false;
  bool listening = false;
  {
    std::lock_guard lock(ownerMutex_);
    standbyWanted = preRollStandbyDesired_;
    idle = captureOwner_ == CaptureOwner::none || captureOwner_ == CaptureOwner::standby;
    listening = isWakeWordListening_;
  }
  if (!idle) return;
  if (standbyWanted) setPreRollStandby(true);
  if (wakeWordDesired && !listening) {
    logger_.info("Local engine ready — arming the wake word again");
    startWakeWordListening();
  }
}

void VoiceInputService::stopWakeWordListening() {
  bool wasListening = false;
  bool keepsCapture = false;
  {
    std::lock_guard lock(ownerMutex_);
    wasListening = isWakeWordListening_;
    isWakeWordListening_ = false;
    ++wakeWordGeneration_;
    keepsCapture = wasListening && preRollStandbyDesired_ && capture_.isStarted();
    if (captureOwner_ == CaptureOwner::wakeWord) {
      captureOwner_ = keepsCapture ? CaptureOwner::standby : CaptureOwner::none;
    }
  }
  if (!wasListening) return;
  engines_.local->abortStreaming();
  capture_.setOnAudioSamples({});
  if (!keepsCapture) capture_.stop();
  logger_.info("Wake word listening stopped (keepsCapture=%{bool,public}d)", {keepsCapture ? "true" : "false"});
}

void VoiceInputService::releaseStuckCaptureOwner() {
  {
    std::lock_guard lock(ownerMutex_);
    if (captureOwner_ != CaptureOwner::session) return;
  }
  if (!hasNoSessionInFlight()) return;
  logger_.error("Capture owner stuck on .session with no session in flight — releasing");
  std::lock_guard lock(ownerMutex_);
  if (captureOwner_ == CaptureOwner::session) captureOwner_ = CaptureOwner::none;
}

void VoiceInputService::restartIdleCapture() {
  bool standbyWanted = false;
  {
    std::lock_guard lock(ownerMutex_);
    if (!isWakeWordListening_ && captureOwner_ != CaptureOwner::standby) return;
    standbyWanted = preRollStandbyDesired_;
  }
  const bool wakeWanted = wakeWordDesired;
  setPreRollStandby(false);
  wakeWordDesired = false;
  stopWakeWordListening();

  setPreRollStandby(standbyWanted);
  wakeWordDesired = wakeWanted;
  if (wakeWanted) {
    startWakeWordListening();
  } else {
    wakeWordDesired = false;
    stopWakeWordListening();
  }
}

}  // namespace sorvane
