/*
 * Captures one source as mono float samples and reports when that source disappears or changes its
 * rate. open looks the source up, connects a corked stream and waits until it is ready; start and
 * stop then uncork and cork it, and onRead hands the samples to the sink on the PulseAudio loop's
 * thread. Public calls take the loop's lock, and the callbacks already run under it, so the stream
 * state needs no other mutex. A removed source, an ended stream and a lost connection meet in
 * reportGoneLocked, which emits once per opened stream.
 */
#include "platform/linux/PulseAudioSource.h"

namespace sorvane::platform {

namespace {

struct SourceReply {
  PulseContext* pulse;
  bool found = false;
  std::string name;
  uint32_t rate = 0;
  int channels = 0;
};

// A lookup by index answers with the source and then an end marker, or with the marker alone if it
// fails, which leaves found false. Signalling twice does no harm, since the waiter checks the
// operation's state again.
void onSourceInfo(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* r = static_cast<SourceReply*>(user);
  if (!eol && info) {
    r->found = true;
    r->name = info->name ? info->name : "";
    r->rate = info->sample_spec.rate;
    r->channels = info->sample_spec.channels;
  }
  r->pulse->signal();
}

}  // namespace

PulseAudioSource::PulseAudioSource(std::shared_ptr<PulseContext> pulse, QObject* parent)
    : AudioSource(parent), pulse_(std::move(pulse)) {
  // Only registers for events; the connection is made by the first open if nothing else has made
  // it.
  listener_ = pulse_->addListener({[this](pa_context* c, pa_subscription_event_type_t e, uint32_t i) { onEvent(c, e, i); },
                                   [this] { reportGoneLocked(); }});
}

PulseAudioSource::~PulseAudioSource() {
  // Removed before the stream is closed, so that no event can start a new rate query on an object
  // being destroyed.
  pulse_->removeListener(listener_);
  PulseContext::Locked lock(*pulse_);
  closeLocked();
}

void PulseAudioSource::setSampleSink(SampleSink sink) {
  // The loop's lock keeps onRead from calling the sink while it is being replaced.
  PulseContext::Locked lock(*pulse_);
  sink_ = std::move(sink);
}

bool PulseAudioSource::isOpen() const {
  PulseContext::Locked lock(*pulse_);
  return stream_ != nullptr;
}

void PulseAudioSource::close() {
  PulseContext::Locked lock(*pulse_);
  closeLocked();
}

// Needs the loop's lock and may be called with nothing open. Clearing openIndex_ also silences
// reportGoneLocked until the next successful open.
void PulseAudioSource::closeLocked() {
  if (rateQuery_) {
    pa_operation_cancel(rateQuery_);
    pa_operation_unref(rateQuery_);
    rateQuery_ = nullptr;
  }
  if (stream_) {
    // Callbacks are detached before the disconnect; otherwise the stream's own termination would
    // reach onStreamState and look like a vanished source.
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    // A stream that has failed or terminated has nothing left to disconnect and is only released.
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  openIndex_.reset();
  openedRate_ = 0;
}

quillon::Expected<OpenedAudioSource, SoundServerError> PulseAudioSource::open(uint32_t index) {
  PulseContext::Locked lock(*pulse_);
  // The previous stream is given up first, so a failed open leaves nothing open.
  closeLocked();
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());

  // The reply lives on this stack frame; await cancels the request on a timeout, so a late answer
  // cannot write into it.
  SourceReply info{pulse_.get(), false, {}, 0, 0};
  auto read = lock.await("pa_context_get_source_info_by_index",
                         pa_context_get_source_info_by_index(lock.context(), index, onSourceInfo, &info));
  if (!read) return quillon::unexpected(read.error());
  if (!info.found) return quillon::unexpected(SoundServerError{"pa_context_get_source_info_by_index", -PA_ERR_NOENTITY});
  // A source without a rate counts as a success but gets no stream: isOpen stays false and start
  // fails with a bad state.
  if (info.rate == 0) return OpenedAudioSource{index, 0, info.channels};

  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, info.rate, 1};
  stream_ = pa_stream_new(lock.context(), "Sorvane capture", &spec, nullptr);
  if (!stream_) return quillon::unexpected(lock.error("pa_stream_new"));
  goneReported_ = false;
  pa_stream_set_state_callback(stream_, &PulseAudioSource::onStreamState, this);
  pa_stream_set_read_callback(stream_, &PulseAudioSource::onRead, this);
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<uint32_t>(-1);
  // 20 ms per fragment: at 48000 Hz, one channel and 4 bytes a sample, that is 960 samples or 3840
  // bytes. The maxlength of -1 leaves the buffer's limit to the server.
  attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20 * PA_USEC_PER_MSEC, &spec));
  auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
  if (pa_stream_connect_record(stream_, info.name.c_str(), &attr, flags) < 0) {
    SoundServerError e = lock.error("pa_stream_connect_record");
    closeLocked();
    return quillon::unexpected(e);
  }
  // Ends on failure as well as on success, so a refused stream is noticed at once and not only at
  // the timeout.
  bool settled = lock.waitUntil([this] {
    pa_stream_state_t s = pa_stream_get_state(stream_);
    return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
  });
  if (!settled || pa_stream_get_state(stream_) != PA_STREAM_READY) {
    SoundServerError e = settled ? lock.error("pa_stream_connect_record")
                                 : SoundServerError{"pa_stream_connect_record", -PA_ERR_TIMEOUT};
    closeLocked();
    return quillon::unexpected(e);
  }
  // Set only once the stream is ready: a failure while connecting is told by open's result and not
  // by sourceGone as well.
  openIndex_ = index;
  openedRate_ = info.rate;
  return OpenedAudioSource{index, static_cast<double>(info.rate), info.channels};
}

quillon::Expected<void, SoundServerError> PulseAudioSource::corkLocked(PulseContext::Locked& lock, bool cork) {
  // Covers a source that was never opened, was closed or has lost its stream.
  if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
    return quillon::unexpected(SoundServerError{"pa_stream_cork", -PA_ERR_BADSTATE});
  struct Reply {
    PulseContext* pulse;
    int success = 0;
  } reply{pulse_.get()};
  auto done = lock.await("pa_stream_cork", pa_stream_cork(
                                               stream_, cork ? 1 : 0,
                                               [](pa_stream*, int success, void* user) {
                                                 auto* r = static_cast<Reply*>(user);
                                                 r->success = success;
                                                 r->pulse->signal();
                                               },
                                               &reply));
  if (!done) return done;
  // The operation can complete and still carry a refusal from the server, so the success flag is
  // checked separately.
  if (!reply.success) return quillon::unexpected(lock.error("pa_stream_cork"));
  return {};
}

quillon::Expected<void, SoundServerError> PulseAudioSource::start() {
  PulseContext::Locked lock(*pulse_);
  // Audio left in the stream from an earlier run does not belong to this one.
  if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
    // Not awaited: the flush is sent ahead of the uncork on the same connection, and the server
    // handles them in that order.
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
  }
  return corkLocked(lock, false);
}

quillon::Expected<void, SoundServerError> PulseAudioSource::stop() {
  PulseContext::Locked lock(*pulse_);
  return corkLocked(lock, true);
}

// One unplugged device can arrive both as a REMOVE event and as a failed stream; goneReported_
// lets only the first through, until open resets it. The stream itself stays in place until close
// or the next open.
void PulseAudioSource::reportGoneLocked() {
  if (!openIndex_ || goneReported_) return;
  goneReported_ = true;
  emit sourceGone(*openIndex_);
}

void PulseAudioSource::onEvent(pa_context* c, pa_subscription_event_type_t event, uint32_t index) {
  if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SOURCE) return;
  if (!openIndex_ || index != *openIndex_) return;
  auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (type == PA_SUBSCRIPTION_EVENT_REMOVE) {
    reportGoneLocked();
  } else if (type == PA_SUBSCRIPTION_EVENT_CHANGE && !rateQuery_) {
    // CHANGE also comes with every volume tweak: only a new rate matters.
    rateQuery_ = pa_context_get_source_info_by_index(
        c, index,
        [](pa_context*, const pa_source_info* info, int eol, void* user) {
          auto* self = static_cast<PulseAudioSource*>(user);
          if (!eol && info) {
            // Opened at 48000, a volume change still reads 48000 and stays silent, while 44100 is
            // reported. openedRate_ is kept, so the owner has to open the source again to follow
            // the new rate.
            if (self->openIndex_ && info->index == *self->openIndex_ && info->sample_spec.rate != self->openedRate_)
              emit self->sampleRateChanged(info->index);
            return;
          }
          // Only the end marker releases the operation; the call that carries the source comes
          // before it and returns above.
          if (self->rateQuery_) {
            pa_operation_unref(self->rateQuery_);
            self->rateQuery_ = nullptr;
          }
        },
        this);
  }
}

void PulseAudioSource::onStreamState(pa_stream* s, void* self) {
  auto* source = static_cast<PulseAudioSource*>(self);
  pa_stream_state_t state = pa_stream_get_state(s);
  if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) source->reportGoneLocked();
  // Wakes open, which waits for the stream to settle.
  source->pulse_->signal();
}

void PulseAudioSource::onRead(pa_stream* s, size_t, void* self) {
  auto* source = static_cast<PulseAudioSource*>(self);
  while (pa_stream_readable_size(s) > 0) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) return;
    // A hole (data null) is skipped: it carries no samples.
    if (data && source->sink_) source->sink_(static_cast<const float*>(data), bytes / sizeof(float));
    // Peek returns the same fragment until it is dropped, so holes are dropped too.
    pa_stream_drop(s);
  }
}

}  // namespace sorvane::platform
