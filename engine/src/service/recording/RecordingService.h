#pragma once
// The engine's own recording over gRPC: ListAudioDevices, StartRecording, StopRecording, CancelRecording.
//
// At most one recording exists; it lives in the `recording` slot (a mutex over an optional RecordingSession).
// StartRecording opens the device before it answers, so a device that cannot be opened is refused right away
// ("Failed to open recorder: …") instead of leaving a recording that never answers. StopRecording hands the
// captured speech to the engine and leaves the status READY (a model is loaded) or IDLE (none).
//
// The device and Stop exchanges wait (tens of milliseconds); they run on the runtime's audio pool, never on an I/O
// thread nor behind transcriptions queued for the model; only StopRecording's transcription runs on the blocking
// pool. Thread-safety: all four methods may be called concurrently from any thread. Lock order: the slot's
// mutex, then the engine's status.

#include "audio/recorder/Capture.h"
#include "engine/TranscriptionEngine.h"
#include "service/handlers/RecordingMethods.h"
#include "service/rpc/Runtime.h"
#include "vad/VoiceActivityDetector.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace parlet::service {

// The one engine-side recording: the capture thread's handles and the recording's detector, which only the
// capture loop locks.
struct RecordingSession {
  audio::recorder::CaptureHandles capture;
  std::shared_ptr<audio::recorder::SharedDetector> detector;
};

class RecordingService final : public handlers::RecordingMethods {
 public:
  // Makes the detector of each recording; an error refuses StartRecording with "Failed to create VAD: {error}".
  using DetectorFactory = std::function<vad::VadResult<std::unique_ptr<vad::VoiceActivityDetector>>()>;

  // Each recording's detector is the Silero model at `vad_model_path` with the shared VAD settings.
  RecordingService(TranscriptionEngine engine, std::string vad_model_path,
                   std::shared_ptr<audio::recorder::CaptureBackend> backend, rpc::Runtime& runtime);
  RecordingService(TranscriptionEngine engine, DetectorFactory detectors,
                   std::shared_ptr<audio::recorder::CaptureBackend> backend, rpc::Runtime& runtime);
  ~RecordingService() override;  // ends a recording that is still running

  void ListAudioDevices(wire::ListAudioDevicesRequest request, rpc::Reply<wire::ListAudioDevicesResponse> reply) override;
  void StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) override;
  void StopRecording(wire::StopRecordingRequest request, rpc::Reply<wire::StopRecordingResponse> reply) override;
  void CancelRecording(wire::CancelRecordingRequest request, rpc::Reply<wire::CancelRecordingResponse> reply) override;

 private:
  struct State;
  static void transcribe(std::shared_ptr<State> state, rpc::Runtime& runtime, audio::recorder::CapturedAudio audio,
                         std::chrono::steady_clock::time_point started, rpc::Reply<wire::StopRecordingResponse> reply);

  std::shared_ptr<State> state_;
  rpc::Runtime& runtime_;
};

}  // namespace parlet::service
