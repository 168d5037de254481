/*
 * Answers device queries from fields the test fills in, and keeps the callbacks of an opened
 * stream so that the test can play the device. build_input_stream() fills the open slot, start()
 * on the returned stream sets its flag, and only then does deliver() reach on_data. Destroying the
 * stream empties the slot. There is a single slot, so one stream must be gone before the next is
 * built.
 */
#pragma once
// A scripted audio system: devices with names, ranges and default configurations; streams that deliver what the
// test pushes, and can be "unplugged".

#include "audio/recorder/CaptureBackend.h"

#include <map>
#include <mutex>
#include <optional>

namespace parlet::audio::recorder::testing {

struct FakeDevice {
  AudioDeviceId id = 0;
  std::optional<std::string> name;  // nullopt: unreadable
  std::vector<ConfigRange> ranges;
  bool ranges_fail = false;
  StreamConfig default_config{48000, 2, SampleFormat::I16};
  bool fails_to_open = false;
};

class FakeCaptureBackend final : public CaptureBackend {
 public:
  std::vector<FakeDevice> devices_list;
  std::optional<AudioDeviceId> default_device;
  bool list_fails = false;

  // The stream that is open, if any.
  struct Open {
    StreamConfig config;
    DataCallback on_data;
    ErrorCallback on_error;
    bool started = false;
  };
  // Guards open. The device list and flags are read without it, so set them while no other thread
  // uses the backend.
  std::mutex mutex;
  std::optional<Open> open;

  BackendResult<std::vector<AudioDeviceId>> devices() override {
    if (list_fails) return quillon::unexpected(std::string("-50"));
    std::vector<AudioDeviceId> ids;
    for (auto& d : devices_list) ids.push_back(d.id);
    return ids;
  }
  BackendResult<AudioDeviceId> default_input_device() override {
    if (!default_device) return quillon::unexpected(std::string("no default"));
    return *default_device;
  }
  BackendResult<std::string> device_name(AudioDeviceId id) override {
    auto* d = find(id);
    if (!d || !d->name) return quillon::unexpected(std::string("unreadable"));
    return *d->name;
  }
  BackendResult<std::vector<ConfigRange>> supported_input_configs(AudioDeviceId id) override {
    auto* d = find(id);
    if (!d || d->ranges_fail) return quillon::unexpected(std::string("query failed"));
    return d->ranges;
  }
  BackendResult<StreamConfig> default_input_config(AudioDeviceId id) override {
    auto* d = find(id);
    if (!d) return quillon::unexpected(std::string("no device"));
    return d->default_config;
  }
  BackendResult<std::unique_ptr<CaptureStream>> build_input_stream(AudioDeviceId id, const StreamConfig& config,
                                                                   DataCallback on_data,
                                                                   ErrorCallback on_error) override {
    auto* d = find(id);
    if (!d || d->fails_to_open) return quillon::unexpected(std::string("device busy"));
    std::lock_guard lock(mutex);
    // The config is recorded as given, without a check against the device's ranges.
    open = Open{config, std::move(on_data), std::move(on_error), false};
    return std::unique_ptr<CaptureStream>(new Stream(*this));
  }

  // Delivers one buffer as the I/O thread would.
  template <class T>
  void deliver(const std::vector<T>& interleaved) {
    // The callback runs under the mutex, so ~Stream() waits for it to finish; the callback itself
    // must not start or destroy the stream, as one thread cannot lock a std::mutex twice.
    std::lock_guard lock(mutex);
    if (open && open->started) open->on_data(interleaved.data(), interleaved.size());
  }
  void unplug() {
    std::lock_guard lock(mutex);
    if (!open) return;
    // Cleared so that later deliver() calls do nothing. The slot stays filled until the stream is
    // destroyed, and on_error is called even if the stream never started.
    open->started = false;
    open->on_error(kDeviceGoneMessage);
  }

 private:
  struct Stream final : CaptureStream {
    explicit Stream(FakeCaptureBackend& b) : b(b) {}
    ~Stream() override {
      std::lock_guard lock(b.mutex);
      b.open.reset();
    }
    BackendResult<void> start() override {
      std::lock_guard lock(b.mutex);
      b.open->started = true;
      return {};
    }
    // The backend must outlive the stream, whose destructor locks its mutex.
    FakeCaptureBackend& b;
  };

  // Points into devices_list, so the result is valid until that vector changes; the first match
  // wins.
  FakeDevice* find(AudioDeviceId id) {
    for (auto& d : devices_list)
      if (d.id == id) return &d;
    return nullptr;
  }
};

}  // namespace parlet::audio::recorder::testing
