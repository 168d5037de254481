/*
 * Wraps the blocking stub calls so that each returns either its reply or the RPC status. The
 * constructor fixes the target and the token; after that each call takes a new context from
 * newContext, passes it to the stub, and turns a status that is not OK into a failure through
 * statusOf.
 */
#include "src/engine/ParletClient.h"

#include <bit>

namespace sorvane::engine {

static_assert(std::endian::native == std::endian::little, "audio_pcm_f32le is written straight from memory");

ParletClient::ParletClient(const EngineEndpoint& endpoint, std::string token)
    : authorization_("Bearer " + std::move(token)) {
  grpc::ChannelArguments arguments;
  arguments.SetInt(GRPC_ARG_USE_LOCAL_SUBCHANNEL_POOL, 1);
  arguments.SetInt(GRPC_ARG_ENABLE_HTTP_PROXY, 0);
  // Creating the channel does not connect; the first call does, so an engine that is not up yet
  // shows as a failed call. There is no TLS: the target is a loopback address.
  channel_ = grpc::CreateCustomChannel(endpoint.channelTarget().toStdString(), grpc::InsecureChannelCredentials(),
                                       arguments);
  stub_ = stt::v1::SttEngine::NewStub(channel_);
}

std::unique_ptr<grpc::ClientContext> ParletClient::newContext(
    std::optional<std::chrono::milliseconds> deadline) const {
  // gRPC allows a context to serve one call only, so it cannot be kept and reused.
  auto context = std::make_unique<grpc::ClientContext>();
  context->AddMetadata("authorization", authorization_);
  // The deadline is a point in time, so it runs from here and not from the start of the call.
  if (deadline) context->set_deadline(std::chrono::system_clock::now() + *deadline);
  return context;
}

RpcStatus ParletClient::statusOf(const grpc::Status& status) {
  return {static_cast<int>(status.error_code()), QString::fromStdString(status.error_message())};
}

EngineResult<QString> ParletClient::healthCheck(std::optional<std::chrono::milliseconds> deadline) {
  auto context = newContext(deadline);
  stt::v1::HealthCheckResponse reply;
  const grpc::Status status = stub_->HealthCheck(context.get(), stt::v1::HealthCheckRequest(), &reply);
  if (!status.ok()) return engineFailure(statusOf(status));
  return QString::fromStdString(reply.version());
}

EngineResult<void> ParletClient::updateSettings(const stt::v1::UpdateSettingsRequest& request) {
  // No deadline is set, so this waits for as long as the engine takes to answer.
  auto context = newContext();
  stt::v1::UpdateSettingsResponse reply;
  const grpc::Status status = stub_->UpdateSettings(context.get(), request, &reply);
  if (!status.ok()) return engineFailure(statusOf(status));
  return {};
}

EngineResult<stt::v1::TranscribeResponse> ParletClient::transcribe(const stt::v1::TranscribeRequest& request,
                                                                 std::optional<std::chrono::milliseconds> deadline) {
  auto context = newContext(deadline);
  stt::v1::TranscribeResponse reply;
  const grpc::Status status = stub_->Transcribe(context.get(), request, &reply);
  if (!status.ok()) return engineFailure(statusOf(status));
  return reply;
}

void setAudioBytes(std::string* field, const float* samples, std::size_t count) {
  // Replaces what the field held. The count becomes bytes: 960000 samples, 60 s at 16 kHz, make
  // 3840000 bytes, below the 4194304 of 4 MiB.
  field->assign(reinterpret_cast<const char*>(samples), count * sizeof(float));
}

}  // namespace sorvane::engine
