#pragma once
// The capture thread of an engine-side recording: opens the device's input stream, then runs the CaptureLoop
// until Shutdown, then closes the stream.
//
// start_capture() waits until the stream runs (or failed to open) before it returns, so a device that cannot be
// opened is reported to the caller instead of surfacing later as a recording that never answers.
// The handles it returns are the only way to reach the thread: send commands, then join_capture_thread().

#include "audio/recorder/CaptureBackend.h"
#include "audio/recorder/CaptureLoop.h"

#include <memory>
#include <optional>
#include <thread>

namespace parlet::audio::recorder {

struct CaptureHandles {
  Sender<CaptureCommand> commands;
  std::optional<std::thread> thread;
  std::optional<AudioDeviceId> device;
};

// The configuration the device is opened with: 16000 Hz when one of its ranges covers it (best format first:
// F32, I16, I32, others), else the device's default configuration.
// Error: "failed to fetch preferred config: <backend's text>".
BackendResult<StreamConfig> choose_stream_config(CaptureBackend& backend, AudioDeviceId device);

// Starts the capture thread on `device` and waits until its stream runs. Errors (the thread has ended):
// "failed to fetch preferred config: …", "unsupported sample format", the stream-build error, "failed to start
// stream: …", "Failed to create resampler".
BackendResult<CaptureHandles> start_capture(std::shared_ptr<CaptureBackend> backend, AudioDeviceId device,
                                            std::shared_ptr<SharedDetector> detector);

// Sends Stop and waits for the recording. Errors: "sending on a closed channel" (the thread has ended),
// "receiving on a closed channel" (it ended before answering).
BackendResult<CapturedAudio> request_stop(Sender<CaptureCommand>& commands);

// Ends the capture thread and waits for it. A second call finds nothing to do.
void join_capture_thread(CaptureHandles& handles);

}  // namespace parlet::audio::recorder
