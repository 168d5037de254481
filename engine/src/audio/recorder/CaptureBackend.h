#pragma once
// The audio system under the engine's own recording: input devices, their configurations and an input stream.
//
// Devices are identified by a 32-bit handle valid while the device exists. Callbacks of a stream run on the
// backend's own I/O thread; after the stream object is destroyed no callback runs any more. Implementations:
// PulseCaptureBackend (PulseAudio, also PipeWire's pulse server) and a fake in the tests.

#include "audio/recorder/SampleFormat.h"
#include "common/Expected.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace parlet::audio::recorder {

using AudioDeviceId = uint32_t;

template <class T>
using BackendResult = quillon::Expected<T, std::string>;

// A range of configurations a device can capture with.
struct ConfigRange {
  uint16_t channels = 0;
  uint32_t min_rate = 0;
  uint32_t max_rate = 0;
  SampleFormat format = SampleFormat::F32;
};

struct StreamConfig {
  uint32_t rate = 0;
  uint16_t channels = 0;
  SampleFormat format = SampleFormat::F32;
};

// Interleaved samples of the stream's format: `data` points at `samples` values (all channels counted).
using DataCallback = std::function<void(const void* data, size_t samples)>;
using ErrorCallback = std::function<void(const std::string& message)>;

inline constexpr const char* kDeviceGoneMessage =
    "The requested device is no longer available. For example, it has been unplugged.";

class CaptureStream {
 public:
  virtual ~CaptureStream() = default;  // closes the stream; no callback runs afterwards
  virtual BackendResult<void> start() = 0;
};

class CaptureBackend {
 public:
  virtual ~CaptureBackend() = default;

  // All devices in the audio system's order (inputs and others).
  virtual BackendResult<std::vector<AudioDeviceId>> devices() = 0;
  virtual BackendResult<AudioDeviceId> default_input_device() = 0;
  virtual BackendResult<std::string> device_name(AudioDeviceId device) = 0;
  // Empty for a device without input channels.
  virtual BackendResult<std::vector<ConfigRange>> supported_input_configs(AudioDeviceId device) = 0;
  virtual BackendResult<StreamConfig> default_input_config(AudioDeviceId device) = 0;
  // Builds a stream that delivers interleaved samples of `config`; it delivers nothing until start().
  virtual BackendResult<std::unique_ptr<CaptureStream>> build_input_stream(AudioDeviceId device,
                                                                           const StreamConfig& config,
                                                                           DataCallback on_data,
                                                                           ErrorCallback on_error) = 0;
};

}  // namespace parlet::audio::recorder
