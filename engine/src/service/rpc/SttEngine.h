#pragma once
// The stt.v1.SttEngine service as the server calls it: one operation per method, named after the method.
//
// Unary methods get the decoded request message and a Reply. The server calls each operation at most once per
// call, only after the request was read whole and decoded (routing, compression, framing and decoding failures
// never reach it). The handler calls `reply` exactly once, from any thread, with the response or a Status; it may
// do so after returning (e.g. from a blocking task's completion). When the call was abandoned meanwhile (deadline,
// reset, connection closed), the reply is accepted and discarded.
//
// TranscribeStream gets the call's ChunkStream and returns at once: std::nullopt to take the call (the response
// head goes out immediately, before any chunk arrives), or a Status to refuse it (trailers-only answer).
//
// Thread-safety: operations are invoked concurrently from the I/O worker threads, several per connection; the
// implementation guards its own state. Operations must not block: hand model loads and transcriptions to
// Runtime::blocking().

#include <functional>
#include <memory>
#include <optional>

#include "service/rpc/ChunkStream.h"
#include "service/rpc/Status.h"
#include "service/wire/Expected.h"
#include "service/wire/Messages.h"

namespace parlet::rpc {

template <class T>
using Outcome = Expected<T, Status>;

template <class T>
using Reply = std::function<void(Outcome<T>)>;

class SttEngine {
 public:
  virtual ~SttEngine() = default;

  virtual void HealthCheck(wire::HealthCheckRequest request, Reply<wire::HealthCheckResponse> reply) = 0;
  virtual void LoadModel(wire::LoadModelRequest request, Reply<wire::LoadModelResponse> reply) = 0;
  virtual void UnloadModel(wire::UnloadModelRequest request, Reply<wire::UnloadModelResponse> reply) = 0;
  virtual void GetStatus(wire::GetStatusRequest request, Reply<wire::GetStatusResponse> reply) = 0;
  virtual void ListAudioDevices(wire::ListAudioDevicesRequest request,
                                Reply<wire::ListAudioDevicesResponse> reply) = 0;
  virtual void StartRecording(wire::StartRecordingRequest request, Reply<wire::StartRecordingResponse> reply) = 0;
  virtual void StopRecording(wire::StopRecordingRequest request, Reply<wire::StopRecordingResponse> reply) = 0;
  virtual void CancelRecording(wire::CancelRecordingRequest request, Reply<wire::CancelRecordingResponse> reply) = 0;
  virtual void Transcribe(wire::TranscribeRequest request, Reply<wire::TranscribeResponse> reply) = 0;
  virtual std::optional<Status> TranscribeStream(std::shared_ptr<ChunkStream> stream) = 0;
  virtual void GetSettings(wire::GetSettingsRequest request, Reply<wire::GetSettingsResponse> reply) = 0;
  virtual void UpdateSettings(wire::UpdateSettingsRequest request, Reply<wire::UpdateSettingsResponse> reply) = 0;
};

}  // namespace parlet::rpc
