/*
 * Moves audio from the source's sample sink through a ring to a processing thread, which converts
 * it, measures the meter bands and hands chunks to the handler. Control calls change the device
 * and stream under controlMutex_, while callbackMutex_ guards what the processing thread shares
 * with the owner. Each stream start gets a new generation number that travels with its audio, so
 * late batches and timers of an earlier start can be told apart. Device changes, first-audio
 * checks and reports to the owner run on the main thread, where isPreparing_, watchdogs_ and
 * lastAudioGeneration_ are used without a lock.
 */
#include "src/audio/AudioCaptureService.h"

#include "src/audio/DefaultMicrophone.h"
#include "platform/PooledRun.h"
#include "platform/ThreadSignalStack.h"

#include <qcoro/qcorofuture.h>

#include <QMetaObject>
#include <QThread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace sorvane::audio {

namespace {

const char* boolText(bool value) { return value ? "true" : "false"; }

}  // namespace

AudioCaptureService::AudioCaptureService(platform::AudioSource& source, platform::AudioDevices& devices,
                                         platform::Scheduler& scheduler, platform::SystemLog& log)
    : source_(source),
      devices_(devices),
      scheduler_(scheduler),
      logger_(QStringLiteral("AudioCaptureService"), log) {
  eventFd_ = ::eventfd(0, EFD_CLOEXEC);
  // The sink only stores samples and raises the eventfd counter; conversion and handler calls are
  // left to the processing thread. A block of which the ring took nothing does not wake that
  // thread.
  source_.setSampleSink([this](const float* samples, size_t count) {
    if (ring_.write(samples, count) == 0 && count > 0) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
  });
  // Queued delivery keeps these slots out of the emitting call, so they can take the control lock
  // even if the signal is emitted while that lock is held.
  QObject::connect(&source_, &platform::AudioSource::sourceGone, &mainContext_,
                   [this](uint32_t device) { deviceAliveDidChange(device); }, Qt::QueuedConnection);
  QObject::connect(&source_, &platform::AudioSource::sampleRateChanged, &mainContext_,
                   [this](uint32_t device) { sampleRateDidChange(device); }, Qt::QueuedConnection);
  QObject::connect(&devices_, &platform::AudioDevices::defaultSourceChanged, &mainContext_,
                   [this] { defaultInputDidChange(); }, Qt::QueuedConnection);
  // Started after the eventfd exists, since the loop polls it at once.
  processingThread_ = std::thread([this] { processingLoop(); });
}

// Tears down in dependency order: pool jobs that use this object finish first, then signals and
// the sink are cut off and the device closed, and the processing thread ends last. The eventfd is
// closed only after the join, because the thread polls it until then.
AudioCaptureService::~AudioCaptureService() {
  {
    std::unique_lock lock(backgroundMutex_);
    backgroundDone_.wait(lock, [this] { return backgroundJobs_ == 0; });
  }
  QObject::disconnect(&source_, nullptr, &mainContext_, nullptr);
  QObject::disconnect(&devices_, nullptr, &mainContext_, nullptr);
  source_.setSampleSink(nullptr);
  {
    std::lock_guard lock(controlMutex_);
    closeDevice();
  }
  // Set before the write below, so that the thread woken by it sees the flag and leaves its loop.
  quitting_ = true;
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(eventFd_, &one, sizeof one);
  if (processingThread_.joinable()) processingThread_.join();
  ::close(eventFd_);
  watchdogs_.clear();
}

// --- Owner's operations -------------------------------------------------------------------------------------------

void AudioCaptureService::warmUp() {
  // Connecting to the sound server once here makes the first start quick.
  auto ready = devices_.defaultSourceName();
  // Only whether the server answered matters here; the name itself is dropped.
  if (ready)
    logger_.info("Audio capture warmup completed");
  else
    logger_.error("Audio capture warmup failed: %s", {ready.error().text()});
}

// Takes the locks one after another, never nested: the device work under the control lock, then
// the meter, then the delivery state. A failure also clears the started flag, even if an earlier
// start had set it.
quillon::Expected<void, DictationAppError> AudioCaptureService::start() {
  logger_.info("AudioCaptureService.start() called (uid=%{public}s)", {selectedDeviceUID().value_or("auto")});
  bool startedNow = false;
  quillon::Expected<int64_t, Error> started = [&] {
    std::lock_guard lock(controlMutex_);
    return startLocked(startedNow);
  }();
  if (!started) {
    std::lock_guard lock(callbackMutex_);
    isStarted_ = false;
    return quillon::unexpected(started.error());
  }
  {
    std::lock_guard lock(fftMutex_);
    meter_.reset();
  }
  {
    std::lock_guard lock(callbackMutex_);
    currentBandLevels_ = {};
    isStarted_ = true;
  }
  logger_.info("Audio capture started");
  // Only a stream that was really started needs first-audio checks; a repeated start() on a
  // running device gets none. They are posted when the caller is on another thread, because
  // watchdogs_ belongs to the main thread.
  if (startedNow) {
    int64_t generation = *started;
    if (QThread::currentThread() == mainContext_.thread())
      scheduleFirstAudioChecks(generation);
    else
      onMain([this, generation] { scheduleFirstAudioChecks(generation); });
  }
  return {};
}

template <typename Work>
auto AudioCaptureService::runInBackground(Work work) {
  {
    std::lock_guard lock(backgroundMutex_);
    // Counted before the job is queued, so the destructor also waits for a job that no pool thread
    // has picked up yet.
    ++backgroundJobs_;
  }
  return platform::runPooled(QThreadPool::globalInstance(), [this, work = std::move(work)]() mutable {
    auto outcome = work();
    std::lock_guard lock(backgroundMutex_);
    --backgroundJobs_;
    // Notified with the lock still held: the destructor cannot return from its wait, and destroy
    // the condition variable, before this job has let go of it.
    backgroundDone_.notify_all();
    return outcome;
  });
}

QCoro::Task<quillon::Expected<void, DictationAppError>> AudioCaptureService::startInBackground() {
  // (The future is a named value: GCC mishandles a temporary that holds captures inside a co_await expression.)
  QFuture<quillon::Expected<void, DictationAppError>> starting = runInBackground([this] { return start(); });
  // Nothing of this service is touched after the await: it may be gone by then.
  co_return co_await starting;
}

void AudioCaptureService::stop() {
  logger_.info("AudioCaptureService.stop() called");
  {
    // The flag goes off first, so that from here on processBatch() neither keeps nor delivers a
    // chunk while the rest of the stop proceeds.
    std::lock_guard lock(callbackMutex_);
    isStarted_ = false;
  }
  bool pause = false;
  int64_t stoppedGeneration = 0;
  {
    std::lock_guard lock(controlMutex_);
    // Remembered under the control lock, to mark below all audio up to this start as stale.
    stoppedGeneration = generation_;
    if (isUnitRunning_) {
      // The sound server acknowledges a pause after a round trip; nothing waits for it, since the started flag
      // is already off and nothing flowing meanwhile is kept or delivered.
      isUnitRunning_ = false;
      pause = !isCorkPending_;
      isCorkPending_ = true;
    }
    ring_.discardPending();
  }
  // Pausing needs a round trip to the sound server, so a pool job does it and stop() returns
  // without waiting. The job checks again under the control lock whether the pause is still
  // wanted.
  if (pause) runInBackground([this] {
    corkIfStillStopped();
    return 0;
  });
  {
    std::lock_guard lock(callbackMutex_);
    currentBandLevels_ = {};
    onAudioSamples_ = nullptr;
    preRoll_.clear();
    // Rejects batches still in conversion. If generation 3 is stopped and 4 started, a batch of 3
    // fails the test 3 > 3 in processBatch(), while one of 4 passes. The maximum keeps the mark
    // from moving backwards.
    stoppedGeneration_ = std::max(stoppedGeneration_, stoppedGeneration);
  }
  {
    std::lock_guard lock(fftMutex_);
    meter_.reset();
  }
  // Posted because the preparing state is kept on the main thread; its false report may therefore
  // come after stop() has returned.
  onMain([this] { endPreparing(); });
  logger_.info("Audio capture stopped");
}

void AudioCaptureService::setSelectedDeviceUID(std::optional<QString> uid) {
  std::lock_guard lock(controlMutex_);
  selectedDeviceUID_ = std::move(uid);
}

std::optional<QString> AudioCaptureService::selectedDeviceUID() const {
  std::lock_guard lock(controlMutex_);
  return selectedDeviceUID_;
}

bool AudioCaptureService::isStarted() const {
  std::lock_guard lock(callbackMutex_);
  return isStarted_;
}

void AudioCaptureService::setOnAudioSamples(SampleHandler handler) {
  std::lock_guard lock(callbackMutex_);
  onAudioSamples_ = std::move(handler);
}

std::vector<float> AudioCaptureService::setSampleHandler(SampleHandler handler, bool includePreRoll) {
  std::lock_guard lock(callbackMutex_);
  // processBatch() fills the pre-roll and picks the handler in one section under this same lock,
  // so a chunk returned from here is never also given to the new handler.
  onAudioSamples_ = std::move(handler);
  if (!includePreRoll) return {};
  return preRoll_.take(BootClock::now());
}

void AudioCaptureService::clearPreRoll() {
  std::lock_guard lock(callbackMutex_);
  preRoll_.clear();
}

BandLevels AudioCaptureService::currentBandLevels() const {
  std::lock_guard lock(callbackMutex_);
  return currentBandLevels_;
}

void AudioCaptureService::setOnUnexpectedStop(std::function<void()> handler) {
  std::lock_guard lock(ownerMutex_);
  onUnexpectedStop_ = std::move(handler);
}

void AudioCaptureService::setOnPreparingChange(std::function<void(bool)> handler) {
  std::lock_guard lock(ownerMutex_);
  onPreparingChange_ = std::move(handler);
}

int64_t AudioCaptureService::generation() const {
  std::lock_guard lock(controlMutex_);
  return generation_;
}

std::optional<uint32_t> AudioCaptureService::openedDeviceID() const {
  std::lock_guard lock(controlMutex_);
  return openedDeviceID_;
}

bool AudioCaptureService::isFollowingDefault() const {
  std::lock_guard lock(controlMutex_);
  return isFollowingDefault_;
}

// --- Device and stream (control lock held) -------------------------------------------------------------------------

quillon::Expected<int64_t, DictationAppError> AudioCaptureService::startLocked(bool& startedNow) {
  auto device = resolveInputDevice();
  if (!device) return quillon::unexpected(device.error());
  // Also true when no device is open. Opening closes the previous device and clears
  // isUnitRunning_, so a changed selection falls through to a fresh start below.
  if (openedDeviceID_ != *device) {
    if (auto opened = openDevice(*device); !opened) return quillon::unexpected(opened.error());
  }
  // Already running on the right device: startedNow stays false and the generation is unchanged,
  // so the pending checks of that start remain valid.
  if (isUnitRunning_) return generation_;
  auto started = startUnit();
  if (!started) {
    logger_.error("Capture start failed (%{public}s) — reopening device and retrying once", {started.error().message()});
    // openDevice() closes the stream first, so the second and last attempt runs on a new one.
    if (auto opened = openDevice(*device); !opened) return quillon::unexpected(opened.error());
    started = startUnit();
    if (!started) return quillon::unexpected(started.error());
  }
  startedNow = true;
  return *started;
}

// Looks for the selected name in the current source list and falls back to the default microphone
// when the list cannot be read or lacks it. isFollowingDefault_ records which way was taken, and
// so whether a later change of the default moves the capture.
quillon::Expected<uint32_t, DictationAppError> AudioCaptureService::resolveInputDevice() {
  if (selectedDeviceUID_) {
    if (auto sources = devices_.sources()) {
      for (const auto& s : *sources) {
        if (s.name == *selectedDeviceUID_) {
          isFollowingDefault_ = false;
          rememberName(s);
          return s.index;
        }
      }
    }
    logger_.error("Microphone device not found for UID: %{public}s, using system default", {*selectedDeviceUID_});
  }
  // Three outcomes: an error from the lookup, a successful lookup without a microphone, and a
  // source. The first two become different error messages.
  auto microphone = defaultMicrophone(devices_);
  if (!microphone) return quillon::unexpected(Error::audioEngineError(microphone.error().text()));
  if (*microphone) {
    isFollowingDefault_ = true;
    rememberName(**microphone);
    return (*microphone)->index;
  }
  return quillon::unexpected(Error::audioEngineError(QStringLiteral("No default input device")));
}

// Closes whatever is open, even the same device, so it serves as a reopen too. After a failure no
// device is open and openedDeviceID_ is empty.
quillon::Expected<void, DictationAppError> AudioCaptureService::openDevice(uint32_t device) {
  closeDevice();
  auto opened = source_.open(device);
  if (!opened) return quillon::unexpected(Error::audioEngineError(opened.error().text()));
  if (!(opened->sampleRate > 0)) {
    // Closed directly: openedDeviceID_ is not set yet, so closeDevice() would return before
    // closing the source.
    source_.close();
    return quillon::unexpected(Error::audioEngineError(QStringLiteral("Invalid input format: sampleRate=0")));
  }
  openedDeviceID_ = device;
  openedSampleRate_ = opened->sampleRate;
  logger_.info("Opened input device %{public}s @%fHz/%uch (followingDefault=%{bool}d)",
               {deviceLabel(device), opened->sampleRate, static_cast<unsigned>(opened->sourceChannels),
                boolText(isFollowingDefault_)});
  return {};
}

void AudioCaptureService::closeDevice() {
  // With a pause pending the stream still flows, so it is stopped as well. Clearing the pending
  // flag makes the queued job return without touching a device opened later.
  if (isUnitRunning_ || isCorkPending_) {
    (void)source_.stop();  // the stream is closed next; a refused cork changes nothing
    isUnitRunning_ = false;
    isCorkPending_ = false;
  }
  if (!openedDeviceID_) return;
  source_.close();
  openedDeviceID_.reset();
  openedSampleRate_ = 0;
}

quillon::Expected<int64_t, DictationAppError> AudioCaptureService::startUnit() {
  if (!openedDeviceID_ || !source_.isOpen())
    return quillon::unexpected(Error::audioEngineError(QStringLiteral("No input device opened")));
  // Advanced even if the start then fails, so a number is not used twice. The ring gets it, with
  // the sample rate, before the source starts, so that the first samples already belong to the new
  // generation.
  ++generation_;
  ring_.reset(openedSampleRate_, generation_);
  if (isCorkPending_) {
    // Stopped so recently that the stream was never paused: it still flows, and what came since the stop is gone
    // with the ring's reset.
    isCorkPending_ = false;
  } else if (auto started = source_.start(); !started) {
    return quillon::unexpected(Error::audioEngineError(started.error().text()));
  }
  isUnitRunning_ = true;
  return generation_;
}

// Runs on a pool thread some time after stop(). After a quick stop, start and stop two jobs may be
// queued: the first pauses the stream and clears the flag, and the second finds nothing to do.
void AudioCaptureService::corkIfStillStopped() {
  std::lock_guard lock(controlMutex_);
  if (!isCorkPending_) return;  // started again, or closed, meanwhile
  isCorkPending_ = false;
  // A refused cork still leaves nothing delivered: the started flag is off.
  if (auto corked = source_.stop(); !corked) logger_.error("Audio capture stop failed: %s", {corked.error().text()});
  // Drops what flowed in between stop() and the pause.
  ring_.discardPending();
}

void AudioCaptureService::rememberName(const platform::AudioSourceInfo& source) {
  // May be taken while the control lock is held; code holding this lock must not ask for the
  // control lock.
  std::lock_guard lock(nameMutex_);
  knownNames_[source.index] = source.name;
}

QString AudioCaptureService::deviceLabel(uint32_t device) {
  QString label = QStringLiteral("ID=") + QString::number(device);
  {
    // The device was just resolved from a source list: no second round trip to the server for its name.
    std::lock_guard lock(nameMutex_);
    if (auto known = knownNames_.find(device); known != knownNames_.end()) return label + QStringLiteral(" UID=") + known->second;
  }
  if (auto sources = devices_.sources()) {
    for (const auto& s : *sources)
      if (s.index == device) return label + QStringLiteral(" UID=") + s.name;
  }
  return label;
}

// --- Processing thread ----------------------------------------------------------------------------------------------

void AudioCaptureService::processingLoop() {
  const platform::ThreadSignalStack signalStack;
  pollfd fd{eventFd_, POLLIN, 0};
  while (!quitting_) {
    // Without a timeout, the thread sleeps until the sink or the destructor writes to the eventfd.
    if (::poll(&fd, 1, -1) < 0) continue;  // interrupted
    uint64_t count = 0;
    // Reading resets the counter, so writes that pile up merge into one pass: after five writes
    // count is 5 and drainInput() runs once.
    [[maybe_unused]] ssize_t n = ::read(eventFd_, &count, sizeof count);
    if (quitting_) break;
    drainInput();
  }
}

void AudioCaptureService::drainInput() {
  auto batch = ring_.drain(kMinimumBatchSeconds);
  // No batch to take yet: the samples wait in the ring for a later wake-up.
  if (!batch) return;
  if (batch->isFirst) {
    audioBufferCallCount_ = 0;
    int64_t generation = batch->generation;
    // Posted before the conversion, so audio counts as arrived even if this batch cannot be
    // converted.
    onMain([this, generation] { firstAudioArrived(generation); });
  }
  processBatch(*batch);
}

void AudioCaptureService::processBatch(const InputRing::Batch& batch) {
  ++audioBufferCallCount_;
  if (audioBufferCallCount_ <= 3)
    logger_.info("processAudioBuffer called (#%ld), frameLength=%u",
                 {audioBufferCallCount_, static_cast<unsigned long>(batch.samples.size())});
  // The converter needs no lock, as only the processing thread uses it. A failed conversion drops
  // this batch and the loop goes on with the next one.
  auto converted = converter_.convert(batch.samples, batch.sampleRate);
  if (!converted) {
    logger_.error("Audio conversion error: %s", {converted.error()});
    return;
  }
  const std::vector<float>& chunk = *converted;
  if (chunk.empty()) return;

  // Stays empty when the meter has no new result for this chunk; the current levels are then left
  // as they are.
  std::optional<std::array<float, 3>> bands;
  {
    std::lock_guard lock(fftMutex_);
    // Measured under a lock of its own, so callers of the delivery-state members do not wait for
    // it.
    bands = meter_.add(chunk);
  }
  SampleHandler handler;
  {
    std::lock_guard lock(callbackMutex_);
    if (bands) SpectrumMeter::smooth(currentBandLevels_, *bands);
    // A batch of a stopped start may still be in conversion when the next start has begun.
    if (isStarted_ && batch.generation > stoppedGeneration_) {
      preRoll_.append(chunk, BootClock::now());
      handler = onAudioSamples_;
    }
  }
  // Called on a copy and without a lock, which lets a handler replace itself. stop() and a handler
  // swap do not wait for a call in progress, so what a handler captures must stay valid until that
  // call has ended.
  if (handler) handler(chunk);
}

// --- Main thread ----------------------------------------------------------------------------------------------------

void AudioCaptureService::onMain(std::function<void()> work) {
  // Queued even when called on the main thread, so the work never runs inside the caller's locked
  // section. Work still waiting when mainContext_ is destroyed is dropped with it.
  QMetaObject::invokeMethod(&mainContext_, std::move(work), Qt::QueuedConnection);
}

void AudioCaptureService::scheduleFirstAudioChecks(int64_t generation) {
  // Removes finished timers; otherwise the list would grow by two with each start.
  std::erase_if(watchdogs_, [](const auto& t) { return !t->isActive(); });
  watchdogs_.push_back(scheduler_.singleShot(kLateAudioDelay, [this, generation] {
    if (!isAwaitingFirstAudio(generation)) return;
    logger_.info("First audio is late — showing preparing indicator");
    // Keeps the report to one true until endPreparing() has sent the matching false.
    if (isPreparing_) return;
    isPreparing_ = true;
    std::function<void(bool)> report;
    {
      std::lock_guard lock(ownerMutex_);
      report = onPreparingChange_;
    }
    if (report) report(true);
  }));
  // Tied to its generation like the check above: if 5 is replaced by 6 before the time is up, the
  // timer of 5 finds a different number and does nothing.
  watchdogs_.push_back(scheduler_.singleShot(kNoAudioDelay, [this, generation] {
    if (isAwaitingFirstAudio(generation)) handOverToRecovery(QStringLiteral("No audio 4.0s after start"));
  }));
}

// True while this very start is still the running one, the owner has not stopped it and its first
// batch has not been announced. The control lock is released before isStarted() takes the callback
// lock, so the two are not nested.
bool AudioCaptureService::isAwaitingFirstAudio(int64_t generation) {
  if (lastAudioGeneration_ >= generation) return false;
  {
    std::lock_guard lock(controlMutex_);
    if (!isUnitRunning_ || generation_ != generation) return false;
  }
  return isStarted();
}

void AudioCaptureService::firstAudioArrived(int64_t generation) {
  lastAudioGeneration_ = std::max(lastAudioGeneration_, generation);
  endPreparing();
}

// Reports false only if true was reported before, so stop(), first audio and a hand-over can all
// call it freely. The handler is copied out and called without the lock, so it may set a new one.
void AudioCaptureService::endPreparing() {
  if (!isPreparing_) return;
  isPreparing_ = false;
  std::function<void(bool)> report;
  {
    std::lock_guard lock(ownerMutex_);
    report = onPreparingChange_;
  }
  if (report) report(false);
}

void AudioCaptureService::defaultInputDidChange() {
  // A default that is no microphone (a monitor) leaves the opened device alone.
  auto microphone = defaultMicrophone(devices_);
  // The lookup above is done before taking the control lock, so start() and stop() do not wait for
  // its answer.
  if (!microphone || !*microphone) return;
  const uint32_t device = (*microphone)->index;
  rememberName(**microphone);
  {
    std::lock_guard lock(controlMutex_);
    // A stopped capture is left alone, since the next start() resolves the default again.
    if (!isFollowingDefault_ || !isUnitRunning_) return;
    if (openedDeviceID_ == device) return;
  }
  reopenDevice(device, QStringLiteral("default input changed"));
}

void AudioCaptureService::sampleRateDidChange(uint32_t device) {
  {
    std::lock_guard lock(controlMutex_);
    if (openedDeviceID_ != device) return;
  }
  // Also done while stopped, so that openedSampleRate_ is right when the next start resets the
  // ring with it.
  reopenDevice(device, QStringLiteral("sample rate changed"));
}

void AudioCaptureService::deviceAliveDidChange(uint32_t device) {
  {
    std::lock_guard lock(controlMutex_);
    if (openedDeviceID_ != device) return;
  }
  // A started capture goes to the owner for a decision. A stopped one is only closed, and the next
  // start() opens a device anew.
  if (isStarted()) {
    handOverToRecovery(QStringLiteral("Input device disappeared (") + QString::number(device) + ')');
    return;
  }
  std::lock_guard lock(controlMutex_);
  closeDevice();
}

void AudioCaptureService::reopenDevice(uint32_t device, const QString& reason) {
  logger_.info("Reopening input device (%{public}s): %{public}s", {reason, deviceLabel(device)});
  // The 0 stands for a device reopened without being started; it is not used as a generation,
  // because the checks below are scheduled only if wasRunning is true.
  quillon::Expected<int64_t, Error> restarted = int64_t{0};
  bool wasRunning;
  {
    std::lock_guard lock(controlMutex_);
    // Has to be read before openDevice(), which clears isUnitRunning_ on its way through
    // closeDevice().
    wasRunning = isUnitRunning_;
    if (auto opened = openDevice(device); !opened)
      restarted = quillon::unexpected(opened.error());
    else if (wasRunning)
      restarted = startUnit();
  }
  if (!restarted) {
    // If the owner had not started capture, the failure stays silent, and the next start() tries
    // to open the device itself.
    if (isStarted())
      handOverToRecovery(QStringLiteral("Reopen failed (") + restarted.error().errorDescription() + ')');
    return;
  }
  // The restart has a new generation, so it needs its own checks; those of the previous one lapse.
  if (wasRunning) scheduleFirstAudioChecks(*restarted);
}

// Closes the device, clears the started flag and ends the preparing state before it reports, so
// the owner finds everything stopped and may call start() from the callback. Unlike stop(), it
// leaves the sample handler in place, so a restart goes on delivering to it.
void AudioCaptureService::handOverToRecovery(const QString& reason) {
  logger_.error("%{public}s — handing over to recovery", {reason});
  {
    std::lock_guard lock(controlMutex_);
    closeDevice();
    ring_.discardPending();
  }
  {
    std::lock_guard lock(callbackMutex_);
    isStarted_ = false;
  }
  endPreparing();
  std::function<void()> report;
  {
    std::lock_guard lock(ownerMutex_);
    report = onUnexpectedStop_;
  }
  if (report) report();
}

}  // namespace sorvane::audio
