/*
 * Plays the part of a microphone in memory: starts, stops and settings only change fields and
 * counters, and audio enters through deliver(). One mutex guards those fields, and the setters and
 * getters hold it for their whole body. deliver() and the two report methods instead copy the
 * callback under the lock and call it after release, because a callback that came back into this
 * object would otherwise deadlock on the non-recursive mutex.
 */
#include "src/audio/FakeAudioCapture.h"

namespace sorvane::audio {

FakeAudioCapture::FakeAudioCapture() : preRoll_(3200) {}

void FakeAudioCapture::warmUp() {
  std::lock_guard lock(mutex_);
  ++warmUps_;
}

quillon::Expected<void, DictationAppError> FakeAudioCapture::start() {
  std::lock_guard lock(mutex_);
  ++starts_;
  if (nextStartError_) {
    // Taking the message out also disarms it, so one failNextStart() fails one start and the next
    // succeeds.
    QString message = *std::exchange(nextStartError_, std::nullopt);
    isStarted_ = false;
    return quillon::unexpected(DictationAppError::audioEngineError(message));
  }
  // Copied on success only, so a failed start leaves the uid of the previous successful one, and a
  // later selection does not alter it.
  startedUID_ = selectedUID_;
  bands_ = {};
  isStarted_ = true;
  return {};
}

void FakeAudioCapture::stop() {
  std::lock_guard lock(mutex_);
  ++stops_;
  isStarted_ = false;
  handler_ = nullptr;
  preRoll_.clear();
  bands_ = {};
}

void FakeAudioCapture::setSelectedDeviceUID(std::optional<QString> uid) {
  std::lock_guard lock(mutex_);
  selectedUID_ = std::move(uid);
}

std::optional<QString> FakeAudioCapture::selectedDeviceUID() const {
  std::lock_guard lock(mutex_);
  return selectedUID_;
}

bool FakeAudioCapture::isStarted() const {
  std::lock_guard lock(mutex_);
  return isStarted_;
}

void FakeAudioCapture::setOnAudioSamples(SampleHandler handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

// The swap and the take share one lock with the append in deliver(). A chunk from another thread
// therefore either is appended before the swap or goes to the new handler, not both. Without
// includePreRoll the stored chunks stay where they are.
std::vector<float> FakeAudioCapture::setSampleHandler(SampleHandler handler, bool includePreRoll) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
  if (!includePreRoll) return {};
  return preRoll_.take(now_);
}

void FakeAudioCapture::clearPreRoll() {
  std::lock_guard lock(mutex_);
  preRoll_.clear();
}

BandLevels FakeAudioCapture::currentBandLevels() const {
  std::lock_guard lock(mutex_);
  return bands_;
}

void FakeAudioCapture::setOnUnexpectedStop(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  onUnexpectedStop_ = std::move(handler);
}

void FakeAudioCapture::setOnPreparingChange(std::function<void(bool)> handler) {
  std::lock_guard lock(mutex_);
  onPreparingChange_ = std::move(handler);
}

bool FakeAudioCapture::deliver(const std::vector<float>& samples) {
  SampleHandler handler;
  {
    std::lock_guard lock(mutex_);
    if (!isStarted_) return false;
    // Appended even when no handler is set, so a handler installed later can still get this audio
    // as pre-roll.
    preRoll_.append(samples, now_);
    handler = handler_;
  }
  if (!handler) return false;
  // This is a copy, so it can still run after another thread has called stop() or swapped the
  // handler.
  handler(samples);
  return true;
}

void FakeAudioCapture::failNextStart(QString message) {
  std::lock_guard lock(mutex_);
  nextStartError_ = std::move(message);
}

void FakeAudioCapture::reportUnexpectedStop() {
  std::function<void()> report;
  {
    std::lock_guard lock(mutex_);
    // Unlike stop(), this keeps the handler, the pre-roll and the bands, and does not raise the
    // stop count.
    isStarted_ = false;
    report = onUnexpectedStop_;
  }
  if (report) report();
}

void FakeAudioCapture::reportPreparing(bool preparing) {
  std::function<void(bool)> report;
  {
    std::lock_guard lock(mutex_);
    report = onPreparingChange_;
  }
  if (report) report(preparing);
}

void FakeAudioCapture::setBandLevels(BandLevels levels) {
  std::lock_guard lock(mutex_);
  bands_ = levels;
}

void FakeAudioCapture::advanceClock(std::chrono::milliseconds by) {
  std::lock_guard lock(mutex_);
  now_ += by;
}

int FakeAudioCapture::warmUpCount() const {
  std::lock_guard lock(mutex_);
  return warmUps_;
}

int FakeAudioCapture::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int FakeAudioCapture::stopCount() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

bool FakeAudioCapture::hasSampleHandler() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(handler_);
}

std::optional<QString> FakeAudioCapture::startedDeviceUID() const {
  std::lock_guard lock(mutex_);
  return startedUID_;
}

QCoro::Task<quillon::Expected<void, DictationAppError>> FakeAudioCapture::startInBackground() {
  // The lock is not held while waiting, so a device selected or a failure armed during the wait
  // applies to this start.
  if (beforeBackgroundStart) co_await beforeBackgroundStart();
  co_return start();
}

}  // namespace sorvane::audio
