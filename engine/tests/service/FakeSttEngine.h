#pragma once
// A scripted SttEngine and an in-process server around it, for tests that exercise the transport and the framing
// rather than the speech engine. Every handler answers from fixed rules (documented per method in the .cpp) and
// records what it received.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "service/rpc/Runtime.h"
#include "service/rpc/Server.h"
#include "service/rpc/SttEngine.h"

namespace parlet::testing {

class FakeSttEngine : public rpc::SttEngine {
 public:
  explicit FakeSttEngine(rpc::Runtime& runtime) : runtime_(runtime) {}

  void HealthCheck(wire::HealthCheckRequest, rpc::Reply<wire::HealthCheckResponse> reply) override;
  void LoadModel(wire::LoadModelRequest request, rpc::Reply<wire::LoadModelResponse> reply) override;
  void UnloadModel(wire::UnloadModelRequest, rpc::Reply<wire::UnloadModelResponse> reply) override;
  void GetStatus(wire::GetStatusRequest, rpc::Reply<wire::GetStatusResponse> reply) override;
  void ListAudioDevices(wire::ListAudioDevicesRequest, rpc::Reply<wire::ListAudioDevicesResponse> reply) override;
  void StartRecording(wire::StartRecordingRequest request, rpc::Reply<wire::StartRecordingResponse> reply) override;
  void StopRecording(wire::StopRecordingRequest, rpc::Reply<wire::StopRecordingResponse> reply) override;
  void CancelRecording(wire::CancelRecordingRequest, rpc::Reply<wire::CancelRecordingResponse> reply) override;
  void Transcribe(wire::TranscribeRequest request, rpc::Reply<wire::TranscribeResponse> reply) override;
  std::optional<rpc::Status> TranscribeStream(std::shared_ptr<rpc::ChunkStream> stream) override;
  void GetSettings(wire::GetSettingsRequest, rpc::Reply<wire::GetSettingsResponse> reply) override;
  void UpdateSettings(wire::UpdateSettingsRequest request, rpc::Reply<wire::UpdateSettingsResponse> reply) override;

  // Script.
  std::atomic<int> transcribe_delay_ms{0};           // Transcribe answers after this long (on the blocking pool)
  void set_transcribe_status(std::optional<rpc::Status> status);  // Transcribe answers with this status instead
  void set_stream_refusal(std::optional<rpc::Status> status);     // TranscribeStream refuses with this status
  std::atomic<int> stream_burst{0};  // the first chunk is answered with this many messages at once, then OK

  // Record.
  std::atomic<int> handler_calls{0};
  std::atomic<int> streams_finished{0};
  std::atomic<int> writes_queued{0};   // write callbacks that reported the message queued
  std::atomic<int> writes_dropped{0};  // write callbacks that reported the client gone
  std::vector<wire::TranscribeRequest> transcribe_requests() const;
  std::vector<rpc::StreamItem> stream_items() const;
  std::optional<wire::EngineSettings> stored_settings() const;

 private:
  void stream_next(std::shared_ptr<rpc::ChunkStream> stream);

  rpc::Runtime& runtime_;
  mutable std::mutex mutex_;
  std::vector<wire::TranscribeRequest> transcribe_requests_;
  std::vector<rpc::StreamItem> stream_items_;
  std::optional<rpc::Status> transcribe_status_;
  std::optional<rpc::Status> stream_refusal_;
  std::optional<wire::EngineSettings> settings_;
};

// A server on 127.0.0.1 with a free port, serving a FakeSttEngine on its own small runtime.
struct TestServer {
  explicit TestServer(rpc::ServerOptions options = {});
  ~TestServer();

  unsigned short port() const { return server->local_endpoint().port(); }
  std::string address() const { return "127.0.0.1:" + std::to_string(port()); }

  std::unique_ptr<rpc::Runtime> runtime;
  std::shared_ptr<FakeSttEngine> engine;
  std::unique_ptr<rpc::Server> server;
};

}  // namespace parlet::testing
