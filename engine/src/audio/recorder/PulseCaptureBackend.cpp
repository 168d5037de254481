/*
 * Speaks to a PulseAudio server through its asynchronous client API and turns each exchange into a
 * blocking call. Requests pass through the connection's run(), which gets a live session from
 * ensure(), issues the operation under the main loop's lock and waits until the operation has
 * ended, while a callback on the loop's thread fills a query structure on the caller's stack.
 * Opening a device looks its source up anew, connects a paused record stream and hands it out;
 * start() then lets audio flow to the data callback on the loop's thread. Sessions are shared
 * pointers, so requests and streams can outlast a reconnection.
 */
#include "audio/recorder/PulseCaptureBackend.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>
#include <optional>

namespace parlet::audio::recorder {

// One connection to the server: a main loop and its context. Shared by whoever uses it (a request in flight, an
// open stream), so a reconnection after a server restart never frees handles another thread still holds; the old
// session goes when its last user lets go.
struct PulseSession {
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;

  PulseSession() = default;
  PulseSession(const PulseSession&) = delete;
  PulseSession& operator=(const PulseSession&) = delete;

  // Also cleans up a half-built session when connect() fails, hence the null checks. The loop is
  // stopped first, which ends its thread, so the context can be released without the lock; the
  // loop is freed last because the context uses its API. Stopping waits for that thread, so the
  // last reference must not be dropped on it or while the lock is held.
  ~PulseSession() {
    if (loop) pa_threaded_mainloop_stop(loop);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    if (loop) pa_threaded_mainloop_free(loop);
  }

  // The loop's thread changes the context's state, so it is read under the lock. The caller must
  // not already be inside a callback of this loop.
  bool ready() {
    pa_threaded_mainloop_lock(loop);
    bool ok = pa_context_get_state(context) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(loop);
    return ok;
  }

  static quillon::Expected<std::shared_ptr<PulseSession>, std::string> connect() {
    auto s = std::make_shared<PulseSession>();
    s->loop = pa_threaded_mainloop_new();
    if (!s->loop) return quillon::unexpected(std::string("cannot create the PulseAudio main loop"));
    s->context = pa_context_new(pa_threaded_mainloop_get_api(s->loop), "parlet");
    if (!s->context) return quillon::unexpected(std::string("cannot create a PulseAudio context"));
    // Each state change wakes the threads waiting on this loop. Besides connect(), this covers
    // waits for operations and streams, which would otherwise sleep on when the server goes away
    // and no reply callback comes.
    pa_context_set_state_callback(
        s->context,
        [](pa_context*, void* l) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(l), 0); },
        s->loop);
    // The null server name selects the default server. With PA_CONTEXT_NOAUTOSPAWN a missing
    // server is an error instead of a reason to launch one.
    if (pa_context_connect(s->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 ||
        pa_threaded_mainloop_start(s->loop) < 0)
      return quillon::unexpected("cannot connect to the sound server: " +
                                 std::string(pa_strerror(pa_context_errno(s->context))));
    pa_threaded_mainloop_lock(s->loop);
    pa_context_state_t state;
    // The state is tested again after each wake-up, since a signal only says that something
    // changed. The loop ends at READY or at a failed or terminated state, which PA_CONTEXT_IS_GOOD
    // rejects.
    while ((state = pa_context_get_state(s->context)) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(state))
      pa_threaded_mainloop_wait(s->loop);
    // The error text is fetched while the lock is still held. The failure return comes after the
    // unlock, because it destroys the session and so stops the loop.
    std::string e = pa_strerror(pa_context_errno(s->context));
    pa_threaded_mainloop_unlock(s->loop);
    if (state != PA_CONTEXT_READY) return quillon::unexpected("cannot connect to the sound server: " + e);
    return s;
  }
};

// The current session, connected on first use and again after the server went away.
struct PulseCaptureBackend::Connection {
  std::mutex mutex;  // guards `current`
  std::shared_ptr<PulseSession> current;

  // Holds the mutex throughout a connection attempt, so threads that arrive together wait for one
  // new session instead of opening several. The caller gets its own reference, which stays usable
  // if another thread replaces `current` later. A failed attempt leaves `current` empty, and the
  // next call tries again.
  quillon::Expected<std::shared_ptr<PulseSession>, std::string> ensure() {
    std::lock_guard guard(mutex);
    if (current && current->ready()) return current;
    current.reset();  // users of the old session keep it alive until they are done
    auto fresh = PulseSession::connect();
    if (!fresh) return quillon::unexpected(fresh.error());
    current = *fresh;
    return current;
  }

  // Runs an introspection request on a session and waits for its completion under the main loop's lock.
  template <class Issue>
  std::optional<std::string> run(Issue issue) {
    // This local reference keeps the loop and context alive for the whole wait, even if another
    // thread reconnects meanwhile.
    auto session = ensure();
    if (!session) return session.error();
    PulseSession& s = **session;
    pa_threaded_mainloop_lock(s.loop);
    // The request is issued with the lock held, so its callback cannot run before the wait below
    // releases the lock, and its signal cannot be missed. `issue` returns the operation, or null
    // when the request could not be sent; results travel through the data that its callback fills.
    pa_operation* op = issue(s);
    if (!op) {
      std::string e = pa_strerror(pa_context_errno(s.context));
      pa_threaded_mainloop_unlock(s.loop);
      return e;
    }
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(s.loop);
    pa_operation_unref(op);
    pa_threaded_mainloop_unlock(s.loop);
    return std::nullopt;
  }
};

namespace {

// An owned copy of what the server reports about a source. `index` is the device handle,
// `description` the name shown to users, and `name` the server's identifier, used to match the
// default source and to open a stream.
struct SourceInfo {
  uint32_t index = 0;
  std::string name;
  std::string description;
  bool monitor = false;
  pa_sample_spec spec{};
};

struct SourceQuery {
  pa_threaded_mainloop* loop;
  std::vector<SourceInfo> sources;
};

// Called once for each source and then once more with a nonzero `eol`, at the end of the list or
// on an error. Only that last call wakes the waiting thread.
void on_source(pa_context*, const pa_source_info* info, int eol, void* user) {
  auto* q = static_cast<SourceQuery*>(user);
  if (eol || !info) {
    pa_threaded_mainloop_signal(q->loop, 0);
    return;
  }
  // The strings are copied because `info` is valid only during the callback. A source that belongs
  // to a sink is a monitor: it carries what is being played, not a microphone's signal.
  q->sources.push_back({info->index, info->name ? info->name : "", info->description ? info->description : "",
                        info->monitor_of_sink != PA_INVALID_INDEX, info->sample_spec});
}

BackendResult<std::vector<SourceInfo>> list_sources(PulseCaptureBackend::Connection& c) {
  SourceQuery q{nullptr, {}};
  auto e = c.run([&](PulseSession& s) {
    // The loop is known only once run() has picked a session, so it is filled in here, before the
    // request can call back.
    q.loop = s.loop;
    return pa_context_get_source_info_list(s.context, on_source, &q);
  });
  if (e) return quillon::unexpected(*e);
  return std::move(q.sources);
}

// Asks the server for the full list on each call, so a source that was unplugged since the caller
// got its index is reported as an error.
BackendResult<SourceInfo> find_source(PulseCaptureBackend::Connection& c, AudioDeviceId device) {
  auto sources = list_sources(c);
  if (!sources) return quillon::unexpected(sources.error());
  for (SourceInfo& s : *sources)
    if (s.index == device) return s;
  return quillon::unexpected("no source with index " + std::to_string(device));
}

// A record stream on one source. Its callbacks run on the loop's thread with the lock held, and
// the other methods take or require that lock, which therefore guards `stream_`, `ready_` and
// `closing_`.
class PulseStream final : public CaptureStream {
 public:
  PulseStream(std::shared_ptr<PulseSession> c, DataCallback on_data, ErrorCallback on_error)
      : c_(std::move(c)), on_data_(std::move(on_data)), on_error_(std::move(on_error)) {}

  ~PulseStream() override {
    pa_threaded_mainloop_lock(c_->loop);
    closing_ = true;
    if (stream_) {
      // Both callbacks are detached before the disconnect, so the deliberate end is not reported
      // as a lost device and no callback reaches this object once it is gone.
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
    }
    // The unlock has to come before `c_` is released after this body: if this was the session's
    // last user, its destructor stops the loop, which must not be locked then.
    pa_threaded_mainloop_unlock(c_->loop);
  }

  // Called with the main loop locked.
  BackendResult<void> connect(const std::string& source, const pa_sample_spec& spec) {
    stream_ = pa_stream_new(c_->context, "parlet capture", &spec, nullptr);
    if (!stream_) return quillon::unexpected(std::string(pa_strerror(pa_context_errno(c_->context))));
    pa_stream_set_state_callback(stream_, &PulseStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseStream::on_read, this);
    pa_buffer_attr attr{};
    // The largest value leaves the maximum buffer length to the server. For float32 stereo at
    // 48000 Hz, the fragment size below is 480 frames * 2 channels * 4 bytes = 3840 bytes.
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(10000, &spec));  // ~10 ms blocks
    // Corked means that the stream connects paused until start(). ADJUST_LATENCY lets the fragment
    // size influence the source's latency, and DONT_MOVE keeps the server from moving the
    // recording to another source.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY |
                                                PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0)
      return quillon::unexpected(std::string(pa_strerror(pa_context_errno(c_->context))));
    pa_stream_state_t state;
    while ((state = pa_stream_get_state(stream_)) != PA_STREAM_READY && PA_STREAM_IS_GOOD(state))
      pa_threaded_mainloop_wait(c_->loop);
    if (state != PA_STREAM_READY)
      return quillon::unexpected(std::string(pa_strerror(pa_context_errno(c_->context))));
    ready_ = true;
    return {};
  }

  // Uncorks the stream and waits until the server has done so: data the source produces before that moment is
  // dropped by the server, so "started" must mean that the stream already receives.
  BackendResult<void> start() override {
    // Lives on this stack frame, which is sound because start() does not return before the
    // operation has ended. `success` stays 0 if the reply never comes, so a cancelled operation
    // counts as a failure.
    struct Done {
      pa_threaded_mainloop* loop;
      int success = 0;
    } done{c_->loop};
    pa_threaded_mainloop_lock(c_->loop);
    pa_operation* op = pa_stream_cork(
        stream_, 0,
        [](pa_stream*, int success, void* user) {
          auto* d = static_cast<Done*>(user);
          d->success = success;
          pa_threaded_mainloop_signal(d->loop, 0);
        },
        &done);
    std::string e;
    if (!op) {
      e = pa_strerror(pa_context_errno(c_->context));
    } else {
      while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(c_->loop);
      pa_operation_unref(op);
      if (!done.success) e = pa_strerror(pa_context_errno(c_->context));
    }
    pa_threaded_mainloop_unlock(c_->loop);
    if (!e.empty()) return quillon::unexpected(e);
    return {};
  }

 private:
  static void on_state(pa_stream* s, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    pa_stream_state_t state = pa_stream_get_state(s);
    // Before `ready_` is set, a failure is returned by connect() and not sent to the error
    // callback, so the caller hears of it once. The signal below wakes connect() in either case.
    if (self->ready_ && !self->closing_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
      self->on_error_(kDeviceGoneMessage);
    pa_threaded_mainloop_signal(self->c_->loop, 0);
  }

  static void on_read(pa_stream* s, size_t, void* user) {
    auto* self = static_cast<PulseStream*>(user);
    const void* data = nullptr;
    size_t bytes = 0;
    // One notification may cover several fragments, so the buffer is read until it is empty. Each
    // peek must be matched by a drop, or the next peek returns the same fragment.
    while (pa_stream_readable_size(s) > 0) {
      if (pa_stream_peek(s, &data, &bytes) < 0) {
        self->on_error_(pa_strerror(pa_context_errno(self->c_->context)));
        return;
      }
      // Zero bytes means that there is nothing to read, and then nothing may be dropped. Null data
      // with a nonzero size is a hole in the recording: it is not delivered but must still be
      // dropped.
      if (bytes == 0) break;
      if (data != nullptr) {
        // The width is that of one sample, not of a frame, so the count covers all channels: 3840
        // bytes of float32 give 960, which in stereo is 480 frames.
        size_t width = pa_sample_size(pa_stream_get_sample_spec(s));
        self->on_data_(data, bytes / width);
      }
      pa_stream_drop(s);
    }
  }

  std::shared_ptr<PulseSession> c_;
  DataCallback on_data_;
  ErrorCallback on_error_;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
  bool closing_ = false;
};

}  // namespace

PulseCaptureBackend::PulseCaptureBackend() : connection_(std::make_shared<Connection>()) {}
PulseCaptureBackend::~PulseCaptureBackend() = default;

// Monitor sources are still in this list; they drop out later because supported_input_configs()
// returns no range for them.
BackendResult<std::vector<AudioDeviceId>> PulseCaptureBackend::devices() {
  auto sources = list_sources(*connection_);
  if (!sources) return quillon::unexpected(sources.error());
  std::vector<AudioDeviceId> ids;
  for (const SourceInfo& s : *sources) ids.push_back(s.index);
  return ids;
}

// Needs two requests: the server info gives only the default source's name, and the source list
// then maps that name to an index. A default that is a monitor is refused.
BackendResult<AudioDeviceId> PulseCaptureBackend::default_input_device() {
  struct Query {
    pa_threaded_mainloop* loop;
    std::string name;
  } q{nullptr, {}};
  auto e = connection_->run([&](PulseSession& s) {
    q.loop = s.loop;
    return pa_context_get_server_info(
        s.context,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* q = static_cast<Query*>(user);
          if (info && info->default_source_name) q->name = info->default_source_name;
          pa_threaded_mainloop_signal(q->loop, 0);
        },
        &q);
  });
  if (e) return quillon::unexpected(*e);
  if (q.name.empty()) return quillon::unexpected(std::string("no default source"));
  auto sources = list_sources(*connection_);
  if (!sources) return quillon::unexpected(sources.error());
  for (const SourceInfo& s : *sources)
    if (s.name == q.name && !s.monitor) return s.index;
  return quillon::unexpected("default source \"" + q.name + "\" is not an input");
}

BackendResult<std::string> PulseCaptureBackend::device_name(AudioDeviceId device) {
  auto s = find_source(*connection_, device);
  if (!s) return quillon::unexpected(s.error());
  return s->description;
}

BackendResult<std::vector<ConfigRange>> PulseCaptureBackend::supported_input_configs(AudioDeviceId device) {
  auto s = find_source(*connection_, device);
  if (!s) return quillon::unexpected(s.error());
  std::vector<ConfigRange> ranges;
  if (s->monitor) return ranges;
  // The lowest and highest rate are both the source's own, so a caller is offered no other rate.
  // F32 is given whatever the source's native format is.
  ranges.push_back({static_cast<uint16_t>(s->spec.channels), s->spec.rate, s->spec.rate, SampleFormat::F32});
  return ranges;
}

BackendResult<StreamConfig> PulseCaptureBackend::default_input_config(AudioDeviceId device) {
  auto s = find_source(*connection_, device);
  if (!s) return quillon::unexpected(s.error());
  return StreamConfig{s->spec.rate, static_cast<uint16_t>(s->spec.channels), SampleFormat::F32};
}

BackendResult<std::unique_ptr<CaptureStream>> PulseCaptureBackend::build_input_stream(AudioDeviceId device,
                                                                                      const StreamConfig& config,
                                                                                      DataCallback on_data,
                                                                                      ErrorCallback on_error) {
  auto s = find_source(*connection_, device);
  if (!s) return quillon::unexpected(s.error());
  if (config.format != SampleFormat::F32) return quillon::unexpected(std::string("unsupported sample format"));
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, config.rate, static_cast<uint8_t>(config.channels)};
  if (!pa_sample_spec_valid(&spec)) return quillon::unexpected(std::string("invalid stream configuration"));
  auto session = connection_->ensure();
  if (!session) return quillon::unexpected(session.error());
  auto stream = std::make_unique<PulseStream>(*session, std::move(on_data), std::move(on_error));
  pa_threaded_mainloop_lock((*session)->loop);
  auto connected = stream->connect(s->name, spec);
  // Unlocked before the result is examined, since the failure path destroys the stream, whose
  // destructor takes the lock itself.
  pa_threaded_mainloop_unlock((*session)->loop);
  if (!connected) return quillon::unexpected("cannot open \"" + s->description + "\": " + connected.error());
  return std::unique_ptr<CaptureStream>(std::move(stream));
}

}  // namespace parlet::audio::recorder
