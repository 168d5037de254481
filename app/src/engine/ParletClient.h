#pragma once
// The generated stt.v1 client for one connection attempt to the local engine: a fresh channel (its own subchannel
// pool, so no connection back-off carries over from an earlier attempt; never through an HTTP proxy) and the
// engine's access token, sent with every call as "authorization: Bearer <token>".
//
// The calls block: run them on a worker thread. Failures of the RPC layer come back as RpcStatus, unchanged.
// Thread-safety: one client may serve several calls at once from different threads.

#include "src/engine/EngineEndpoint.h"
#include "src/engine/SpeechEngine.h"
#include "src/engine/SttMessages.h"

#include <grpcpp/grpcpp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace sorvane::engine {

class ParletClient {
 public:
  ParletClient(const EngineEndpoint& endpoint, std::string token);

  // A context for one call: the token's metadata, and the deadline when one is given.
  std::unique_ptr<grpc::ClientContext> newContext(std::optional<std::chrono::milliseconds> deadline = {}) const;
  stt::v1::SttEngine::Stub& stub() { return *stub_; }

  // HealthCheck: the engine's version.
  EngineResult<QString> healthCheck(std::optional<std::chrono::milliseconds> deadline = {});
  EngineResult<void> updateSettings(const stt::v1::UpdateSettingsRequest& request);
  EngineResult<stt::v1::TranscribeResponse> transcribe(const stt::v1::TranscribeRequest& request,
                                                       std::optional<std::chrono::milliseconds> deadline = {});

  static RpcStatus statusOf(const grpc::Status& status);

 private:
  std::string authorization_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<stt::v1::SttEngine::Stub> stub_;
};

// The samples as audio_pcm_f32le bytes: on a little-endian machine the in-memory layout is the wire layout, so
// this is one copy.
void setAudioBytes(std::string* field, const float* samples, std::size_t count);

}  // namespace sorvane::engine
