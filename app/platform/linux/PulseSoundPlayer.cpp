/*
 * Plays one decoded sound through a playback stream that is kept between plays. play() makes the
 * stream ready if needed, empties and corks it through stopLocked(), writes the whole sound and
 * uncorks it. The helpers ending in Locked expect the loop's lock, which play(), stop() and the
 * destructor take for their whole run. Failures come back as false, and the next play() tries
 * again.
 */
#include "platform/linux/PulseSoundPlayer.h"

namespace sorvane::platform {

namespace {

struct SuccessReply {
  PulseContext* pulse;
  int success = 0;
};

void onSuccess(pa_stream*, int success, void* user) {
  auto* r = static_cast<SuccessReply*>(user);
  r->success = success;
  r->pulse->signal();
}

}  // namespace

PulseSoundPlayer::PulseSoundPlayer(std::shared_ptr<PulseContext> pulse, DecodedSound sound, std::string streamName)
    : pulse_(std::move(pulse)), sound_(std::move(sound)), streamName_(std::move(streamName)) {}

PulseSoundPlayer::~PulseSoundPlayer() {
  PulseContext::Locked lock(*pulse_);
  dropStreamLocked();
}

void PulseSoundPlayer::dropStreamLocked() {
  if (!stream_) return;
  // The callback goes first, so that the disconnect below cannot call it. Only a stream still
  // connecting or ready may be disconnected, but the reference is given up in any state.
  pa_stream_set_state_callback(stream_, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
  pa_stream_unref(stream_);
  stream_ = nullptr;
}

bool PulseSoundPlayer::ensureStreamLocked(PulseContext::Locked& lock) {
  // A stream that failed with its connection is no longer ready, so it is dropped here before a
  // new one is made on the current context.
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) return true;
  dropStreamLocked();
  if (!lock.ensureConnected()) return false;
  pa_sample_spec spec{PA_SAMPLE_S16LE, sound_.sampleRate, static_cast<uint8_t>(sound_.channels)};
  // Rejects a sound whose rate or channel count the server cannot take, such as 0 channels.
  if (!pa_sample_spec_valid(&spec)) return false;
  stream_ = pa_stream_new(lock.context(), streamName_.c_str(), &spec, nullptr);
  if (!stream_) return false;
  pa_stream_set_state_callback(
      stream_, [](pa_stream*, void* pulse) { static_cast<PulseContext*>(pulse)->signal(); }, pulse_.get());
  // No pre-buffering: a cue is shorter than the default pre-buffer and would otherwise never start.
  pa_buffer_attr attr{};
  // The value -1 leaves a buffer size to the server.
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = static_cast<uint32_t>(-1);
  attr.prebuf = 0;
  attr.minreq = static_cast<uint32_t>(-1);
  // Starts corked, so that nothing runs until play() has written the samples.
  if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_START_CORKED, nullptr, nullptr) < 0) {
    dropStreamLocked();
    return false;
  }
  bool settled = lock.waitUntil([this] {
    pa_stream_state_t s = pa_stream_get_state(stream_);
    // Failure ends the wait too; otherwise a refused stream would hold the caller until the
    // time-out.
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    dropStreamLocked();
    return false;
  }
  return true;
}

bool PulseSoundPlayer::stopLocked(PulseContext::Locked& lock) {
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) return true;  // nothing sounds
  SuccessReply flushed{pulse_.get()}, corked{pulse_.get()};
  // The flush discards what is queued, so a later uncork cannot resume the old sound. The cork is
  // requested even if the flush failed.
  auto f = lock.await("pa_stream_flush", pa_stream_flush(stream_, onSuccess, &flushed));
  auto c = lock.await("pa_stream_cork", pa_stream_cork(stream_, 1, onSuccess, &corked));
  return f && c && flushed.success && corked.success;
}

bool PulseSoundPlayer::stop() {
  PulseContext::Locked lock(*pulse_);
  return stopLocked(lock);
}

bool PulseSoundPlayer::play() {
  PulseContext::Locked lock(*pulse_);
  if (!ensureStreamLocked(lock)) return false;
  if (!stopLocked(lock)) return false;
  // The length is in bytes: 4800 samples make 9600. With no free callback libpulse copies the
  // data, so sound_ stays usable for the next play.
  if (pa_stream_write(stream_, sound_.samples.data(), sound_.samples.size() * sizeof(int16_t), nullptr, 0,
                      PA_SEEK_RELATIVE) < 0)
    return false;
  SuccessReply uncorked{pulse_.get()};
  auto u = lock.await("pa_stream_cork", pa_stream_cork(stream_, 0, onSuccess, &uncorked));
  // True means that the server accepted the start, not that the sound has ended.
  return u && uncorked.success;
}

}  // namespace sorvane::platform
