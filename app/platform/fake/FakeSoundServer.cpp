/*
 * Plays a sound server in memory: the device list emits its own change signals and also forwards
 * removals and rate changes to the one attached stream, which decides whether they concern its
 * open source. Each object guards its state with its own mutex. Opening a stream looks up the
 * device while holding the stream's mutex, so the lock order is stream first, then devices. Device
 * code therefore releases its mutex before calling the stream, and signals are emitted with no
 * lock held, so slots may call back in.
 */
#include "platform/fake/FakeSoundServer.h"

#include <algorithm>

namespace sorvane::platform {

// --- FakeAudioDevices -------------------------------------------------------------------------------------------

quillon::Expected<std::vector<AudioSourceInfo>, SoundServerError> FakeAudioDevices::sources() {
  std::lock_guard lock(mutex_);
  // Counted before the failure check, so failed queries are included.
  ++queries_;
  if (failure_) return quillon::unexpected(*failure_);
  return sources_;
}

quillon::Expected<std::optional<QString>, SoundServerError> FakeAudioDevices::defaultSourceName() {
  std::lock_guard lock(mutex_);
  ++queries_;
  if (failure_) return quillon::unexpected(*failure_);
  return default_;
}

int FakeAudioDevices::queryCount() const {
  std::lock_guard lock(mutex_);
  return queries_;
}

void FakeAudioDevices::addSource(AudioSourceInfo source) {
  {
    std::lock_guard lock(mutex_);
    sources_.push_back(std::move(source));
  }
  emit sourcesChanged();
}

void FakeAudioDevices::removeSource(uint32_t index) {
  FakeAudioSource* attached;
  {
    // The pointer is copied under the lock but used after it, because calling the stream with this
    // mutex held would reverse the lock order of open() and could deadlock.
    std::lock_guard lock(mutex_);
    std::erase_if(sources_, [&](const AudioSourceInfo& s) { return s.index == index; });
    attached = attached_;
  }
  // Listeners hear of the new list before the stream reports its source gone, and they hear of it
  // even when no source had this index. The default name is left alone, so it may now name a
  // removed source.
  emit sourcesChanged();
  if (attached) attached->sourceRemoved(index);
}

void FakeAudioDevices::setRate(uint32_t index, uint32_t rate) {
  FakeAudioSource* attached;
  {
    std::lock_guard lock(mutex_);
    for (auto& s : sources_)
      if (s.index == index) s.sampleRate = rate;
    attached = attached_;
  }
  // A rate change emits no sourcesChanged(); only the attached stream is told.
  if (attached) attached->rateChanged(index, rate);
}

void FakeAudioDevices::setDefault(std::optional<QString> name) {
  {
    std::lock_guard lock(mutex_);
    if (default_ == name) return;
    default_ = std::move(name);
  }
  emit defaultSourceChanged();
}

void FakeAudioDevices::failQueries(std::optional<SoundServerError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

std::optional<AudioSourceInfo> FakeAudioDevices::find(uint32_t index) const {
  std::lock_guard lock(mutex_);
  for (const auto& s : sources_)
    if (s.index == index) return s;
  return std::nullopt;
}

void FakeAudioDevices::attach(FakeAudioSource* source) {
  std::lock_guard lock(mutex_);
  attached_ = source;
}

// --- FakeAudioSource --------------------------------------------------------------------------------------------

FakeAudioSource::FakeAudioSource(FakeAudioDevices& devices, QObject* parent) : AudioSource(parent), devices_(devices) {
  // One stream is remembered at a time, so a later one takes over the notifications. The devices
  // object must outlive the stream, whose destructor calls it again.
  devices_.attach(this);
}

FakeAudioSource::~FakeAudioSource() { devices_.attach(nullptr); }

void FakeAudioSource::setSampleSink(SampleSink sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

quillon::Expected<OpenedAudioSource, SoundServerError> FakeAudioSource::open(uint32_t index) {
  std::lock_guard lock(mutex_);
  ++opens_;
  // The previous stream is dropped first, so any failure below leaves this object closed rather
  // than on its old source.
  open_.reset();
  running_ = false;
  // Queued failures come before the lookup, so one is used up even when the index does not exist.
  if (!openFailures_.empty()) {
    SoundServerError e = openFailures_.front();
    openFailures_.pop_front();
    return quillon::unexpected(e);
  }
  auto info = devices_.find(index);
  if (!info) return quillon::unexpected(SoundServerError{"pa_context_get_source_info_by_index", -5});
  // A source with rate 0 gives a successful result with rate 0, but the stream stays closed:
  // isOpen() is false and start() fails.
  if (info->sampleRate == 0) return OpenedAudioSource{index, 0, info->channels};
  open_ = index;
  // Kept as the reference that rateChanged() compares later rates with.
  openedRate_ = info->sampleRate;
  return OpenedAudioSource{index, static_cast<double>(info->sampleRate), info->channels};
}

void FakeAudioSource::close() {
  std::lock_guard lock(mutex_);
  open_.reset();
  running_ = false;
}

bool FakeAudioSource::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_.has_value();
}

quillon::Expected<void, SoundServerError> FakeAudioSource::start() {
  {
    std::lock_guard lock(mutex_);
    startThread_ = std::this_thread::get_id();
  }
  std::lock_guard lock(mutex_);
  ++starts_;
  // A queued failure is reported ahead of the not-open error and leaves running_ as it was.
  if (!startFailures_.empty()) {
    SoundServerError e = startFailures_.front();
    startFailures_.pop_front();
    return quillon::unexpected(e);
  }
  if (!open_) return quillon::unexpected(SoundServerError{"pa_stream_cork", -15});
  running_ = true;
  return {};
}

quillon::Expected<void, SoundServerError> FakeAudioSource::stop() {
  std::lock_guard lock(mutex_);
  ++stops_;
  stopThread_ = std::this_thread::get_id();
  if (!open_) return quillon::unexpected(SoundServerError{"pa_stream_cork", -15});
  running_ = false;
  return {};
}

bool FakeAudioSource::push(const std::vector<float>& samples) {
  std::lock_guard lock(mutex_);  // the real sink runs under the server loop's lock too
  if (!open_ || !running_ || !sink_) return false;
  // The sink runs with the mutex held, so it must not call this object's locking members: the
  // mutex is not recursive.
  sink_(samples.data(), samples.size());
  return true;
}

void FakeAudioSource::failNextOpen(SoundServerError error) {
  std::lock_guard lock(mutex_);
  openFailures_.push_back(std::move(error));
}

void FakeAudioSource::failNextStart(SoundServerError error) {
  std::lock_guard lock(mutex_);
  startFailures_.push_back(std::move(error));
}

void FakeAudioSource::failStream() {
  std::optional<uint32_t> index;
  {
    std::lock_guard lock(mutex_);
    // The index stays set after the failure, so isOpen() remains true until close() or the next
    // open(); only the running state ends.
    index = open_;
    running_ = false;
  }
  if (index) emit sourceGone(*index);
}

std::optional<uint32_t> FakeAudioSource::openIndex() const {
  std::lock_guard lock(mutex_);
  return open_;
}

bool FakeAudioSource::isRunning() const {
  std::lock_guard lock(mutex_);
  return running_;
}

int FakeAudioSource::openCount() const {
  std::lock_guard lock(mutex_);
  return opens_;
}

std::thread::id FakeAudioSource::startThread() const {
  std::lock_guard lock(mutex_);
  return startThread_;
}

int FakeAudioSource::startCount() const {
  std::lock_guard lock(mutex_);
  return starts_;
}

int FakeAudioSource::stopCount() const {
  std::lock_guard lock(mutex_);
  return stops_;
}

std::thread::id FakeAudioSource::stopThread() const {
  std::lock_guard lock(mutex_);
  return stopThread_;
}

void FakeAudioSource::sourceRemoved(uint32_t index) {
  bool wasOpen;
  {
    std::lock_guard lock(mutex_);
    // An empty open_ never equals an index, so a closed stream ignores the removal.
    wasOpen = open_ == index;
    if (wasOpen) running_ = false;
  }
  if (wasOpen) emit sourceGone(index);
}

void FakeAudioSource::rateChanged(uint32_t index, uint32_t rate) {
  bool differs;
  {
    std::lock_guard lock(mutex_);
    // Compares with the rate at opening, not the last one reported: opened at 48000, a change to
    // 44100 signals, and a change back to 48000 does not.
    differs = open_ == index && rate != openedRate_;
  }
  if (differs) emit sampleRateChanged(index);
}

}  // namespace sorvane::platform
