#pragma once
// SttService: parlet's implementation of the stt.v1.SttEngine methods. One instance per process, shared by every
// call; it holds the Silero model path fixed at start-up, the opened Silero networks that the VAD passes of
// successive calls reuse, and a handle to the one TranscriptionEngine.
//
// Each handler logs (target parlet::service), calls one engine operation and answers through its Reply. Model
// loads, unloads (which wait for a running transcription) and transcriptions run on the runtime's blocking pool,
// VAD passes on its audio pool, so no I/O thread ever waits on the model; the Reply is called from the I/O context
// afterwards.
// Dictated text is logged only at debug level; info lines carry its length and the timings.
//
// The four recording methods go to `recording`.
//
// Thread-safety: every method may be called concurrently from any I/O thread; the service has no mutable state
// of its own (the engine guards its cells).

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/TranscriptionEngine.h"
#include "service/handlers/RecordingMethods.h"
#include "service/rpc/Runtime.h"
#include "service/rpc/SttEngine.h"
#include "vad/SileroModelPool.h"

namespace parlet::handlers {

class SttService final : public rpc::SttEngine {
 public:
  // `vad_model_path` may be empty (no --model at start-up): handlers that need a detector then fail to create
  // one and react as documented per method. `runtime` must outlive the service; `recording` is never null.
  SttService(std::string vad_model_path, TranscriptionEngine engine, rpc::Runtime& runtime,
             std::shared_ptr<RecordingMethods> recording);

  const std::string& vad_model_path() const { return vad_model_path_; }

  void HealthCheck(wire::HealthCheckRequest request, rpc::Reply<wire::HealthCheckResponse> reply) override;
  void LoadModel(wire::LoadModelRequest request, rpc::Reply<wire::LoadModelResponse> reply) override;
  void UnloadModel(wire::UnloadModelRequest request, rpc::Reply<wire::UnloadModelResponse> reply) override;
  void GetStatus(wire::GetStatusRequest request, rpc::Reply<wire::GetStatusResponse> reply) override;
  void ListAudioDevices(wire::ListAudioDevicesRequest request,
                        rpc::Reply<wire::ListAudioDevicesResponse> reply) override;
  void StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) override;
  void StopRecording(wire::StopRecordingRequest request, rpc::Reply<wire::StopRecordingResponse> reply) override;
  void CancelRecording(wire::CancelRecordingRequest request,
                       rpc::Reply<wire::CancelRecordingResponse> reply) override;
  void Transcribe(wire::TranscribeRequest request, rpc::Reply<wire::TranscribeResponse> reply) override;
  std::optional<rpc::Status> TranscribeStream(std::shared_ptr<rpc::ChunkStream> stream) override;
  void GetSettings(wire::GetSettingsRequest request, rpc::Reply<wire::GetSettingsResponse> reply) override;
  void UpdateSettings(wire::UpdateSettingsRequest request, rpc::Reply<wire::UpdateSettingsResponse> reply) override;

 private:
  // Reads the clock that processing_time_ms counts from, then queues the transcription for the model.
  static void transcribe(TranscriptionEngine engine, rpc::Runtime& runtime, std::vector<float> samples,
                         std::vector<std::uint64_t> boundaries, std::optional<TranscriptionConfig> override_config,
                         bool include_timestamps, rpc::Reply<wire::TranscribeResponse> reply);

  const std::string vad_model_path_;
  const std::shared_ptr<vad::SileroModelPool> vad_models_;
  TranscriptionEngine engine_;
  rpc::Runtime& runtime_;
  const std::shared_ptr<RecordingMethods> recording_;
};

}  // namespace parlet::handlers
