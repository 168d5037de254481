/*
 * Lists the sound server's sources and follows its default source. The two queries take the loop's
 * lock, connect if needed and wait for the answer, while the listener callbacks run on the loop's
 * thread and send requests without waiting. Both sides share lastDefault_, the baseline for
 * spotting a new default, and serverQuery_, the one slot for a running request. A reconnect
 * empties both, announces a change and reads the baseline again.
 */
#include "platform/linux/PulseAudioDevices.h"

namespace sorvane::platform {

namespace {

struct ServerReply {
  PulseContext* pulse;
  std::optional<QString> defaultSource;
  std::optional<QString> defaultSink;
};

// Runs on the loop's thread while the caller waits. A null info or an empty name leaves the field
// unset, and the signal is sent regardless, so the waiter wakes either way.
void onServerInfo(pa_context*, const pa_server_info* info, void* user) {
  auto* r = static_cast<ServerReply*>(user);
  if (info && info->default_source_name && *info->default_source_name)
    r->defaultSource = QString::fromUtf8(info->default_source_name);
  if (info && info->default_sink_name && *info->default_sink_name)
    r->defaultSink = QString::fromUtf8(info->default_sink_name);
  r->pulse->signal();
}

}  // namespace

PulseAudioDevices::PulseAudioDevices(std::shared_ptr<PulseContext> pulse, QObject* parent)
    : AudioDevices(parent), pulse_(std::move(pulse)) {
  listener_ = pulse_->addListener({[this](pa_context* c, pa_subscription_event_type_t e, uint32_t) { onEvent(c, e); },
                                   {},
                                   [this](pa_context* c) { onReconnected(c); }});
  // The name a later server change is compared with.
  if (auto name = defaultSourceName()) {
    // defaultSourceName has released its own lock by now, and the listener is already registered,
    // so the loop's thread may be using lastDefault_ too.
    PulseContext::Locked lock(*pulse_);
    lastDefault_ = *name;
  }
}

PulseAudioDevices::~PulseAudioDevices() {
  // The listener goes first so that no event can start another query; a query still running is
  // then cancelled, because its callback holds a raw pointer to this object.
  pulse_->removeListener(listener_);
  PulseContext::Locked lock(*pulse_);
  if (serverQuery_) {
    pa_operation_cancel(serverQuery_);
    pa_operation_unref(serverQuery_);
    serverQuery_ = nullptr;
  }
}

quillon::Expected<std::vector<AudioSourceInfo>, SoundServerError> PulseAudioDevices::sources() {
  struct Reply {
    PulseContext* pulse;
    std::vector<AudioSourceInfo> sources;
  } reply{pulse_.get(), {}};
  PulseContext::Locked lock(*pulse_);
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());
  auto done = lock.await("pa_context_get_source_info_list",
                         pa_context_get_source_info_list(
                             lock.context(),
                             [](pa_context*, const pa_source_info* info, int eol, void* user) {
                               // Called once per source with eol 0, then once more with eol set.
                               // Two sources thus mean two appended entries and a third call that
                               // only wakes the waiter.
                               auto* r = static_cast<Reply*>(user);
                               if (!eol && info) {
                                 r->sources.push_back({info->index, QString::fromUtf8(info->name ? info->name : ""),
                                                       QString::fromUtf8(info->description ? info->description : ""),
                                                       info->monitor_of_sink != PA_INVALID_INDEX,
                                                       info->sample_spec.rate, info->sample_spec.channels});
                                 return;
                               }
                               r->pulse->signal();
                             },
                             &reply));
  if (!done) return quillon::unexpected(done.error());
  return std::move(reply.sources);
}

// An error means the server could not be asked; a value holding an empty optional means it
// answered but named no default source.
quillon::Expected<std::optional<QString>, SoundServerError> PulseAudioDevices::defaultSourceName() {
  ServerReply reply{pulse_.get(), {}, {}};
  PulseContext::Locked lock(*pulse_);
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());
  auto done = lock.await("pa_context_get_server_info", pa_context_get_server_info(lock.context(), onServerInfo, &reply));
  if (!done) return quillon::unexpected(done.error());
  return reply.defaultSource;
}

void PulseAudioDevices::onReconnected(pa_context* c) {
  // A restarted server has its own sources and default: both are read again by whoever lists them.
  if (serverQuery_) {
    // This query was put to the previous connection. Left in the slot, it would also keep onEvent
    // from asking the new server.
    pa_operation_cancel(serverQuery_);
    pa_operation_unref(serverQuery_);
    serverQuery_ = nullptr;
  }
  // Both signals go out even if the new server has the same default, and the query below only
  // refills the baseline without emitting.
  lastDefault_.reset();
  emit sourcesChanged();
  emit defaultSourceChanged();
  // The name a later server change is compared with.
  serverQuery_ = pa_context_get_server_info(
      c,
      [](pa_context*, const pa_server_info* info, void* user) {
        auto* self = static_cast<PulseAudioDevices*>(user);
        pa_operation_unref(self->serverQuery_);
        self->serverQuery_ = nullptr;
        if (info && info->default_source_name && *info->default_source_name)
          self->lastDefault_ = QString::fromUtf8(info->default_source_name);
      },
      this);
}

void PulseAudioDevices::onEvent(pa_context* c, pa_subscription_event_type_t event) {
  auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
  auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
  if (facility == PA_SUBSCRIPTION_EVENT_SOURCE &&
      (type == PA_SUBSCRIPTION_EVENT_NEW || type == PA_SUBSCRIPTION_EVENT_REMOVE)) {
    emit sourcesChanged();
  } else if (facility == PA_SUBSCRIPTION_EVENT_SERVER && !serverQuery_) {
    // Every server change (the default sink's too) arrives here; only a new default source is reported.
    serverQuery_ = pa_context_get_server_info(
        c,
        [](pa_context*, const pa_server_info* info, void* user) {
          auto* self = static_cast<PulseAudioDevices*>(user);
          // Drops the reference the request returned and frees the slot, so that the next server
          // event can ask again.
          pa_operation_unref(self->serverQuery_);
          self->serverQuery_ = nullptr;
          std::optional<QString> name;
          if (info && info->default_source_name && *info->default_source_name)
            name = QString::fromUtf8(info->default_source_name);
          // With "mic_a" stored, a changed default sink brings "mic_a" back and ends here; "mic_b"
          // is stored and reported.
          if (name == self->lastDefault_) return;
          self->lastDefault_ = name;
          emit self->defaultSourceChanged();
        },
        this);
  }
}

}  // namespace sorvane::platform
