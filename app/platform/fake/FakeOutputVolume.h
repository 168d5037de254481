/*
 * Answers volume and mute queries from a map of sinks that the test edits in place through
 * sinks(). Reads and writes can be made to fail separately, and an unknown sink name fails with
 * the same error as a requested failure. The default name is stored on its own and is not checked
 * against the map.
 */
#pragma once
// OutputVolume for tests: named sinks with a mute switch and channel volumes, a settable default, and failures
// on request. setMuted() touches only the switch, as the real one does.

#include "platform/OutputVolume.h"

#include <map>
#include <vector>

namespace sorvane::platform {

class FakeOutputVolume final : public OutputVolume {
 public:
  struct Sink {
    bool muted = false;
    std::vector<double> channelVolumes{1.0, 1.0};
    bool volumeReadable = true;
  };

  quillon::Expected<QString, SoundServerError> defaultSinkName() override {
    // An unset default is the error case here; failReads_ has no effect on this query.
    if (!defaultSink_) return quillon::unexpected(SoundServerError{"pa_context_get_server_info", -5});
    return *defaultSink_;
  }
  quillon::Expected<SinkState, SoundServerError> sinkState(const QString& sink) override {
    auto it = sinks_.find(sink);
    if (it == sinks_.end() || failReads_) return quillon::unexpected(SoundServerError{"pa_context_get_sink_info_by_name", -5});
    SinkState state{it->second.muted, std::nullopt};
    // With an unreadable volume or no channels the read still succeeds, but averageVolume stays
    // empty; the emptiness check also prevents a division by zero.
    if (it->second.volumeReadable && !it->second.channelVolumes.empty()) {
      double sum = 0;
      for (double v : it->second.channelVolumes) sum += v;
      // Channels at 1.0 and 0.5 give 1.5 / 2 = 0.75.
      state.averageVolume = sum / static_cast<double>(it->second.channelVolumes.size());
    }
    return state;
  }
  quillon::Expected<void, SoundServerError> setMuted(const QString& sink, bool muted) override {
    // Counted before the checks, so failed attempts show up in writeCount() too.
    ++writes_;
    auto it = sinks_.find(sink);
    if (it == sinks_.end() || failWrites_)
      return quillon::unexpected(SoundServerError{"pa_context_set_sink_mute_by_name", -5});
    it->second.muted = muted;
    return {};
  }

  std::map<QString, Sink>& sinks() { return sinks_; }
  void setDefault(std::optional<QString> name) { defaultSink_ = std::move(name); }
  void failReads(bool fail) { failReads_ = fail; }
  void failWrites(bool fail) { failWrites_ = fail; }
  int writeCount() const { return writes_; }

 private:
  std::map<QString, Sink> sinks_;
  std::optional<QString> defaultSink_;
  bool failReads_ = false;
  bool failWrites_ = false;
  int writes_ = 0;
};

}  // namespace sorvane::platform
