// Watchdogs and recoveries: the silence watchdog, the notice balloon, the settings-close check, the recovery after
// an unexpected capture stop and the end of a streaming session.
#include "src/shell/AppDelegate.h"

#include "src/shell/SchedulerDelay.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/LivePreviewState.h"
#include "src/ui/settings/SettingsWindowController.h"


using namespace std::chrono_literals;

namespace sorvane {

namespace {
// Ends dictations that have gone quiet and repairs audio capture that stopped by itself. A
// repeating timer checks the time of the last transcript, while capture stops and failed streams
// meet in handleUnexpectedAudioStop, which re-arms idle capture, aborts a push-to-talk recording
// or has recoverHandsFreeSession restart the session. Two separate counters, one for idle capture
// and one for dictations, limit the attempts. The recovery coroutine checks after each wait that
// the delegate still exists, since anything may have changed meanwhile.
constexpr auto kWatchdogTick = 15s;
constexpr int64_t kSilenceLimitSeconds = 480;
constexpr auto kNoticeLifetime = 10s;
constexpr int kAttemptLimit = 3;
constexpr auto kRecoveryPause = 500ms;
}  // namespace

// --- silence watchdog ---

void AppDelegate::startNoTranscriptWatchdog() {
  // The silence is counted from the start, so a dictation that never yields a transcript is
  // stopped too.
  lastTranscriptAt_ = env_.scheduler.now();
  QPointer<AppDelegate> self(this);
  noTranscriptionCheckTimer_ = env_.scheduler.repeating(kWatchdogTick, [self] {
    if (self) self->checkTranscriptionSilence();
  });
}

void AppDelegate::stopNoTranscriptWatchdog() {
  noTranscriptionCheckTimer_.reset();
  lastTranscriptAt_.reset();
}

void AppDelegate::touchTranscriptTime() {
  // An empty time means that the watchdog is off; a late transcript must not switch it on again.
  if (lastTranscriptAt_) lastTranscriptAt_ = env_.scheduler.now();
}

void AppDelegate::checkTranscriptionSilence() {
  if (!lastTranscriptAt_) return;
  // The stop comes at the first tick at or past the limit. With a transcript 7 s after the start,
  // the tick at 480 s sees 473 s and waits; the one at 495 s sees 488 s and stops.
  if (env_.scheduler.now() - *lastTranscriptAt_ < std::chrono::seconds(kSilenceLimitSeconds)) return;
  if (appState_.kind != AppState::Kind::recording && appState_.kind != AppState::Kind::handsFreeRecording) {
    stopNoTranscriptWatchdog();
    return;
  }
  logger_.notice("No transcription for %lds — stopping dictation", {static_cast<long long>(kSilenceLimitSeconds)});
  // Switched off before the dictation is stopped, so a further tick can't stop it a second time.
  stopNoTranscriptWatchdog();
  stopAndRecognize();
  //: Notice balloon — dictation auto-stopped after no transcription
  showNotice(tr("Dictation was stopped because there was silence for a while."));
}

// --- notice balloon ---

void AppDelegate::showNotice(const QString& text) {
  dismissShortcutBalloon();
  floatingWindow_->barState().setNoticeMessage(text);
  QPointer<AppDelegate> self(this);
  // Storing the new timer replaces the previous one, so a second notice gets its full 10 s. The
  // click monitor below is kept if it already exists.
  noticeDismissTimer_ = env_.scheduler.singleShot(kNoticeLifetime, [self] {
    if (self) self->dismissNotice();
  });
  if (!noticeClickMonitor_) {
    noticeClickMonitor_ = env_.services.makeClickMonitor([self] {
      if (!self) return;
      // Never act inside the event callback: the monitor may be the one being removed.
      QMetaObject::invokeMethod(
          self.data(),
          [self] {
            if (self) self->dismissNotice();
          },
          Qt::QueuedConnection);
    });
  }
}

// Timer and click may both lead here; the second call finds nothing left to clear.
void AppDelegate::dismissNotice() {
  noticeDismissTimer_.reset();
  noticeClickMonitor_.reset();
  if (floatingWindow_->barState().noticeMessage()) floatingWindow_->barState().setNoticeMessage(std::nullopt);
}

// --- settings closed during a dictation ---

void AppDelegate::settingsWindowDidClose() {
  if (!settingsFingerprintAtOpen_) return;
  // The fingerprint is used up here, so a second close, such as the one made during termination,
  // returns at the check above.
  const QString atOpen = *std::exchange(settingsFingerprintAtOpen_, std::nullopt);
  if (appState_.kind != AppState::Kind::recording && appState_.kind != AppState::Kind::handsFreeRecording) return;
  // Fingerprints are compared, not edits: a setting changed and then put back leaves the dictation
  // running.
  if (appSettings_.sessionSettingsFingerprint() == atOpen) {
    logger_.info("Settings closed with no session-relevant change — the dictation continues");
    return;
  }
  logger_.info("Session-relevant setting changed — ending the dictation");
  abortDictation();
}

// --- capture stops and stream ends ---

void AppDelegate::handleUnexpectedAudioStop() {
  if (appState_.kind == AppState::Kind::idle) {
    // Being idle means that no dictation is left to recover, so its counter starts over.
    audioRecoveryAttemptCount_ = 0;
    const int attempt = ++wakeWordRecoveryAttemptCount_;
    VoiceInputControl& voice = voiceInput();
    // Everything is switched off before the limit is checked. Stops 1 to 3 arm it again below; the
    // fourth leaves it off.
    voice.setPreRollStandby(false);
    voice.setWakeWordDesired(false);
    voice.stopWakeWordListening();
    if (attempt > kAttemptLimit) {
      logger_.error("Idle capture failed to recover after %ld attempts — staying off until the next change",
                    {kAttemptLimit});
      return;
    }
    logger_.info("Audio engine stopped while idle — re-arming idle capture (%ld/%ld)", {attempt, kAttemptLimit});
    applyIdleCaptureArming();
    return;
  }
  // The count carries on through repeated stops: the first three are handled below, the fourth
  // aborts the session and logs 3 attempts.
  const int attempt = ++audioRecoveryAttemptCount_;
  if (attempt > kAttemptLimit) {
    logger_.error("Audio engine failed to recover after %ld attempts — cancelling session", {attempt - 1});
    abortDictation();
    return;
  }
  logger_.error("Audio engine stopped unexpectedly — recovery attempt %ld/3", {attempt});
  // A push-to-talk recording is given up at the first stop; only a hands-free one is resumed. In
  // other states the stop is just counted and logged.
  if (appState_.kind == AppState::Kind::recording) {
    logger_.info("PTT recording cancelled due to unexpected engine stop");
    abortDictation();
  } else if (appState_.kind == AppState::Kind::handsFreeRecording) {
    recoverHandsFreeSession();
  }
}

QCoro::Task<> AppDelegate::recoverHandsFreeSession() {
  QPointer<AppDelegate> self(this);
  stopLevelTimer();
  co_await voiceInput().stopStreaming();
  if (!self) co_return;
  voiceInput().cancelRecording();
  co_await SchedulerDelay(env_.scheduler, kRecoveryPause);
  if (!self) co_return;
  // The user may have ended the session during the pause; a restart now would open the microphone
  // with no dictation behind it.
  if (appState_.kind != AppState::Kind::handsFreeRecording) {
    logger_.info("Session ended during audio recovery — not resuming");
    co_return;
  }
  if (voiceInput().isCaptureStarted()) {
    logger_.info("Engine already running after recovery sleep — skipping duplicate restart");
    co_return;
  }
  VoiceInputControl::Outcome applied = co_await voiceInput().applyEngineSettings();
  if (!self) co_return;
  if (appState_.kind != AppState::Kind::handsFreeRecording) {
    logger_.info("Session ended during updateSettings — not resuming");
    co_return;
  }
  // Another recovery may have restarted the capture while the settings went out: one start, not two.
  if (voiceInput().isCaptureStarted()) {
    logger_.info("Engine already running after recovery sleep — skipping duplicate restart");
    co_return;
  }
  // The outcome is passed from step to step: each runs only if the one before succeeded, and the
  // first error is the one logged at the end.
  if (applied) {
    auto starting = startCapture(/*livePushToTalk=*/false);
    applied = co_await starting;
    if (!self) co_return;
    // An abort requested while the capture was starting is honoured before streaming begins; a
    // requested stop waits until the recovery has succeeded.
    if (applied && abortIfAskedWhileStarting()) co_return;
    if (applied) {
      startLevelTimer();
      applied = voiceInput().startStreaming(handsFreeResultHandler());
    }
  }
  if (applied) {
    logger_.info("Hands-free recording recovered after unexpected engine stop");
    stopIfAskedWhileStarting();
  } else {
    // A stop request still waiting must not carry over to the next dictation.
    stopAfterStart_ = false;
    logger_.error("Audio recovery failed: %s", {applied.error()});
    abortDictation();
  }
}

void AppDelegate::streamingDidEnd(bool isUserFacingError) {
  if (isUserFacingError) {
    logger_.error("Streaming session failed — falling back to audio recovery");
    // The failure is shown before the recovery starts, which then counts towards the same attempt
    // limit as a capture stop.
    if (livePreview().status() != LivePreviewStatus::connectionFailed)
      livePreview().setStatus(LivePreviewStatus::connectionFailed);
    handleUnexpectedAudioStop();
    return;
  }
  logger_.info("Streaming session ended by the server — stopping as if the user did");
  // A regular end by the server matters only to a hands-free session; in other states it is just
  // logged.
  if (appState_.kind == AppState::Kind::handsFreeRecording) stopAndRecognize();
}

}  // namespace sorvane
