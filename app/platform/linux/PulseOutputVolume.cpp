/*
 * Asks the sound server for its default sink, reads a sink's mute switch and volume, and sets the
 * mute switch. The methods share one pattern: take the loop's lock, ensure a connection, start a
 * request, then block in await until the callback has filled a stack-held Reply and signalled.
 * Nothing is cached, so a caller passes the name from defaultSinkName() to the other two. Since
 * they wait, calls made on the loop's own thread fail.
 */
#include "platform/linux/PulseOutputVolume.h"

namespace sorvane::platform {

PulseOutputVolume::PulseOutputVolume(std::shared_ptr<PulseContext> pulse) : pulse_(std::move(pulse)) {}

quillon::Expected<QString, SoundServerError> PulseOutputVolume::defaultSinkName() {
  struct Reply {
    PulseContext* pulse;
    QString name;
  } reply{pulse_.get(), {}};
  PulseContext::Locked lock(*pulse_);
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());
  auto done = lock.await("pa_context_get_server_info",
                         pa_context_get_server_info(
                             lock.context(),
                             [](pa_context*, const pa_server_info* info, void* user) {
                               auto* r = static_cast<Reply*>(user);
                               // Both can be null: the info when the request failed, the name when
                               // the server has no default. The reply's name then stays empty and
                               // is reported below as PA_ERR_NOENTITY.
                               if (info && info->default_sink_name) r->name = QString::fromUtf8(info->default_sink_name);
                               r->pulse->signal();
                             },
                             &reply));
  if (!done) return quillon::unexpected(done.error());
  if (reply.name.isEmpty()) return quillon::unexpected(SoundServerError{"pa_context_get_server_info", -PA_ERR_NOENTITY});
  return reply.name;
}

quillon::Expected<SinkState, SoundServerError> PulseOutputVolume::sinkState(const QString& sink) {
  struct Reply {
    PulseContext* pulse;
    bool found = false;
    SinkState state;
  } reply{pulse_.get(), false, {}};
  QByteArray name = sink.toUtf8();
  PulseContext::Locked lock(*pulse_);
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());
  auto done = lock.await("pa_context_get_sink_info_by_name",
                         pa_context_get_sink_info_by_name(
                             lock.context(), name.constData(),
                             [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                               auto* r = static_cast<Reply*>(user);
                               // A lookup that succeeds calls back twice: once with the sink and
                               // eol 0, then with eol positive. An unknown name calls back once
                               // with eol negative, so found stays false.
                               if (!eol && info) {
                                 r->found = true;
                                 r->state.muted = info->mute != 0;
                                 // The average is relative to PA_VOLUME_NORM (65536): channels at
                                 // 65536 and 32768 average 49152, which gives 0.75. An amplified
                                 // sink gives more than 1.
                                 if (info->volume.channels > 0)
                                   r->state.averageVolume =
                                       static_cast<double>(pa_cvolume_avg(&info->volume)) / PA_VOLUME_NORM;
                                 // No signal yet: the closing call with eol set wakes the waiter.
                                 return;
                               }
                               r->pulse->signal();
                             },
                             &reply));
  if (!done) return quillon::unexpected(done.error());
  if (!reply.found)
    return quillon::unexpected(SoundServerError{"pa_context_get_sink_info_by_name", -PA_ERR_NOENTITY});
  return reply.state;
}

quillon::Expected<void, SoundServerError> PulseOutputVolume::setMuted(const QString& sink, bool muted) {
  struct Reply {
    PulseContext* pulse;
    int success = 0;
  } reply{pulse_.get()};
  QByteArray name = sink.toUtf8();
  PulseContext::Locked lock(*pulse_);
  if (auto ready = lock.ensureConnected(); !ready) return quillon::unexpected(ready.error());
  auto done = lock.await("pa_context_set_sink_mute_by_name",
                         pa_context_set_sink_mute_by_name(
                             lock.context(), name.constData(), muted ? 1 : 0,
                             [](pa_context*, int success, void* user) {
                               auto* r = static_cast<Reply*>(user);
                               r->success = success;
                               r->pulse->signal();
                             },
                             &reply));
  if (!done) return done;
  // A finished operation only means that the server answered; its refusal arrives as success 0,
  // with the reason in the context's error.
  if (!reply.success) return quillon::unexpected(lock.error("pa_context_set_sink_mute_by_name"));
  return {};
}

}  // namespace sorvane::platform
