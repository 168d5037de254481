#pragma once
// Capture over PulseAudio (or PipeWire's pulse server): sources are the input devices (monitor sources of sinks
// are left out), a source's description is its name, its index the device handle.
//
// Every source is opened as float32 in its own rate and channel count: the server converts any sample format
// (S24LE, S24_32LE, U8, ...), while any rate other than 16 kHz goes through the engine's resampler rather than the
// server's. One threaded main loop per connection to the server; stream callbacks run on its thread. After a server
// restart the next request connects anew, while streams and requests still on the old connection keep it alive
// until they finish. Thread-safe.

#include "audio/recorder/CaptureBackend.h"

#include <memory>

namespace parlet::audio::recorder {

class PulseCaptureBackend final : public CaptureBackend {
 public:
  PulseCaptureBackend();
  ~PulseCaptureBackend() override;

  BackendResult<std::vector<AudioDeviceId>> devices() override;
  BackendResult<AudioDeviceId> default_input_device() override;
  BackendResult<std::string> device_name(AudioDeviceId device) override;
  BackendResult<std::vector<ConfigRange>> supported_input_configs(AudioDeviceId device) override;
  BackendResult<StreamConfig> default_input_config(AudioDeviceId device) override;
  BackendResult<std::unique_ptr<CaptureStream>> build_input_stream(AudioDeviceId device, const StreamConfig& config,
                                                                   DataCallback on_data,
                                                                   ErrorCallback on_error) override;

  struct Connection;

 private:
  std::shared_ptr<Connection> connection_;
};

}  // namespace parlet::audio::recorder
