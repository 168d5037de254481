// Every method through an independent grpc++ client generated from engine/proto/stt.proto, against the in-process
// server with the scripted engine: the two ends agree on messages, framing, statuses and streaming.
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#include <thread>

#include "FakeSttEngine.h"
#include "stt.grpc.pb.h"

namespace parlet::testing {
namespace {

class GrpcClient : public ::testing::Test {
 protected:
  TestServer server;
  std::shared_ptr<grpc::Channel> channel = grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials());
  std::unique_ptr<stt::v1::SttEngine::Stub> stub = stt::v1::SttEngine::NewStub(channel);
};

TEST_F(GrpcClient, UnaryMethodsRoundTrip) {
  {
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    auto status = stub->HealthCheck(&context, {}, &response);
    ASSERT_TRUE(status.ok()) << status.error_code() << " " << status.error_message();
    EXPECT_TRUE(response.ok());
    EXPECT_EQ(response.version(), "1.0.1");
  }
  {
    grpc::ClientContext context;
    stt::v1::LoadModelRequest request;
    request.set_model_id("/models/x");
    stt::v1::LoadModelResponse response;
    ASSERT_TRUE(stub->LoadModel(&context, request, &response).ok());
    EXPECT_FALSE(response.success());
    EXPECT_EQ(response.message(), "no model at /models/x");
  }
  {
    grpc::ClientContext context;
    stt::v1::GetStatusResponse response;
    ASSERT_TRUE(stub->GetStatus(&context, {}, &response).ok());
    EXPECT_EQ(response.status(), stt::v1::ENGINE_STATUS_READY);
  }
  {
    grpc::ClientContext context;
    stt::v1::ListAudioDevicesResponse response;
    ASSERT_TRUE(stub->ListAudioDevices(&context, {}, &response).ok());
    ASSERT_EQ(response.devices_size(), 2);
    EXPECT_EQ(response.devices(0).name(), "Built-in Microphone");
    EXPECT_TRUE(response.devices(0).is_default());
    EXPECT_FALSE(response.devices(1).is_default());
  }
  {
    grpc::ClientContext context;
    stt::v1::StartRecordingRequest request;
    request.set_device_name("");
    stt::v1::StartRecordingResponse response;
    ASSERT_TRUE(stub->StartRecording(&context, request, &response).ok());
    EXPECT_EQ(response.message(), "recording from ");  // present-but-empty survives the trip
  }
  {
    grpc::ClientContext context;
    stt::v1::StopRecordingResponse response;
    auto status = stub->StopRecording(&context, {}, &response);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
    EXPECT_EQ(status.error_message(), "Not recording");
  }
  {
    grpc::ClientContext context;
    stt::v1::UnloadModelResponse response;
    ASSERT_TRUE(stub->UnloadModel(&context, {}, &response).ok());
    EXPECT_TRUE(response.success());
  }
  {
    grpc::ClientContext context;
    stt::v1::CancelRecordingResponse response;
    ASSERT_TRUE(stub->CancelRecording(&context, {}, &response).ok());
    EXPECT_TRUE(response.success());
  }
}

TEST_F(GrpcClient, SettingsSurviveTheTripFieldForField) {
  {
    grpc::ClientContext context;
    stt::v1::UpdateSettingsResponse response;
    auto status = stub->UpdateSettings(&context, {}, &response);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
    EXPECT_EQ(status.error_message(), "settings required");
  }
  stt::v1::UpdateSettingsRequest request;
  auto* settings = request.mutable_settings();
  settings->set_use_beam_search(true);
  settings->set_beam_size(4);
  settings->set_blank_penalty(1.5f);
  settings->set_hot_word_weight(0.0f);
  settings->set_word_correction_threshold(0.25f);
  settings->add_custom_words("Kubernetes");
  settings->add_custom_words("gRPC ünïcode");
  settings->set_selected_microphone("");
  {
    grpc::ClientContext context;
    stt::v1::UpdateSettingsResponse response;
    ASSERT_TRUE(stub->UpdateSettings(&context, request, &response).ok());
    EXPECT_TRUE(response.success());
  }
  auto stored = server.engine->stored_settings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->custom_words, (std::vector<std::string>{"Kubernetes", "gRPC ünïcode"}));
  EXPECT_EQ(stored->selected_microphone, std::optional<std::string>(""));
  EXPECT_EQ(stored->blank_penalty, 1.5f);

  grpc::ClientContext context;
  stt::v1::GetSettingsResponse response;
  ASSERT_TRUE(stub->GetSettings(&context, {}, &response).ok());
  ASSERT_TRUE(response.has_settings());
  EXPECT_TRUE(response.settings().use_beam_search());
  EXPECT_EQ(response.settings().beam_size(), 4u);
  EXPECT_FLOAT_EQ(response.settings().word_correction_threshold(), 0.25f);
  EXPECT_EQ(response.settings().custom_words_size(), 2);
  EXPECT_FALSE(response.settings().has_selected_microphone());
  EXPECT_EQ(response.settings().model_unload_timeout(), "never");
}

TEST_F(GrpcClient, TranscribeCarriesParamsAndTheFourMebibyteLimit) {
  stt::v1::TranscribeRequest request;
  request.set_audio_pcm_f32le(std::string(16, '\0'));
  request.set_sample_rate(16000);
  request.set_include_timestamps(true);
  request.mutable_params()->set_use_beam_search(false);
  request.mutable_vad_config()->set_threshold(0.4f);
  {
    grpc::ClientContext context;
    stt::v1::TranscribeResponse response;
    ASSERT_TRUE(stub->Transcribe(&context, request, &response).ok());
    EXPECT_EQ(response.text(), "16 bytes");
    EXPECT_EQ(response.processing_time_ms(), 7u);
    ASSERT_EQ(response.tokens_size(), 4);
    EXPECT_EQ(response.tokens(0).start_ms(), 0u);
    EXPECT_EQ(response.tokens(3).end_ms(), 40u);
  }
  const auto seen = server.engine->transcribe_requests().back();
  ASSERT_TRUE(seen.params && seen.params->use_beam_search.has_value());
  EXPECT_FALSE(*seen.params->use_beam_search);
  ASSERT_TRUE(seen.vad_config);
  EXPECT_FLOAT_EQ(seen.vad_config->threshold, 0.4f);

  // 4,194,304 bytes of message: 1 key byte + 4 length bytes + audio.
  request.Clear();
  request.set_audio_pcm_f32le(std::string(4194299, '\0'));
  {
    grpc::ClientContext context;
    stt::v1::TranscribeResponse response;
    ASSERT_TRUE(stub->Transcribe(&context, request, &response).ok());
    EXPECT_EQ(response.text(), "4194299 bytes");
  }
  request.set_audio_pcm_f32le(std::string(4194300, '\0'));
  {
    grpc::ClientContext context;
    stt::v1::TranscribeResponse response;
    auto status = stub->Transcribe(&context, request, &response);
    EXPECT_EQ(status.error_code(), grpc::StatusCode::OUT_OF_RANGE);
    EXPECT_EQ(status.error_message(),
              "Error, decoded message length too large: found 4194305 bytes, the limit is: 4194304 bytes");
  }
}

TEST_F(GrpcClient, GenerousDeadlineLetsASlowCallFinish) {
  server.engine->transcribe_delay_ms = 500;
  grpc::ClientContext context;
  context.set_deadline(std::chrono::system_clock::now() + std::chrono::seconds(5));
  // The client's own 5 s deadline travels as grpc-timeout; a shorter one from a raw client is covered elsewhere.
  stt::v1::TranscribeResponse response;
  EXPECT_TRUE(stub->Transcribe(&context, {}, &response).ok());
}

TEST_F(GrpcClient, StreamAnswersEachChunkInOrder) {
  grpc::ClientContext context;
  auto stream = stub->TranscribeStream(&context);
  stt::v1::StreamChunkRequest chunk;
  stt::v1::StreamChunkResponse response;
  for (int n : {4, 8, 12}) {
    chunk.set_audio_pcm_f32le(std::string(n, '\0'));
    ASSERT_TRUE(stream->Write(chunk));
    ASSERT_TRUE(stream->Read(&response));
    EXPECT_EQ(response.text(), std::to_string(n) + " bytes");
  }
  stream->WritesDone();
  EXPECT_FALSE(stream->Read(&response));
  EXPECT_TRUE(stream->Finish().ok());
}

TEST_F(GrpcClient, StreamEndsWithTheHandlerStatus) {
  grpc::ClientContext context;
  auto stream = stub->TranscribeStream(&context);
  stt::v1::StreamChunkRequest chunk;
  chunk.set_audio_pcm_f32le(std::string(6, '\0'));
  ASSERT_TRUE(stream->Write(chunk));
  stt::v1::StreamChunkResponse response;
  EXPECT_FALSE(stream->Read(&response));
  auto status = stream->Finish();
  EXPECT_EQ(status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(status.error_message(), "audio must be f32le");
}

TEST_F(GrpcClient, ManyConcurrentCallsShareOneConnection) {
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        grpc::ClientContext context;
        stt::v1::TranscribeRequest request;
        request.set_audio_pcm_f32le(std::string(64 * 1024, '\1'));
        stt::v1::TranscribeResponse response;
        if (stub->Transcribe(&context, request, &response).ok() && response.text() == "65536 bytes") ++ok;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(ok.load(), 400);
}

TEST_F(GrpcClient, UnknownMethodIsUnimplemented) {
  grpc::ClientContext context;
  grpc::Slice empty("");
  grpc::ByteBuffer request(&empty, 1), response;
  grpc::GenericStub generic(channel);
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  grpc::Status status;
  generic.UnaryCall(&context, "/stt.v1.SttEngine/Nothing", grpc::StubOptions(), &request, &response,
                    [&](grpc::Status s) {
                      std::lock_guard lock(mutex);
                      status = s;
                      finished = true;
                      done.notify_all();
                    });
  std::unique_lock lock(mutex);
  done.wait(lock, [&] { return finished; });
  EXPECT_EQ(status.error_code(), grpc::StatusCode::UNIMPLEMENTED);
}

TEST(GrpcClientAuth, CallsCarryTheBearerToken) {
  TestServer server(rpc::ServerOptions{std::string("tok")});
  auto stub = stt::v1::SttEngine::NewStub(grpc::CreateChannel(server.address(), grpc::InsecureChannelCredentials()));
  {
    grpc::ClientContext context;
    stt::v1::HealthCheckResponse response;
    EXPECT_EQ(stub->HealthCheck(&context, {}, &response).error_code(), grpc::StatusCode::UNAUTHENTICATED);
  }
  grpc::ClientContext context;
  context.AddMetadata("authorization", "Bearer tok");
  stt::v1::HealthCheckResponse response;
  EXPECT_TRUE(stub->HealthCheck(&context, {}, &response).ok());
}

}  // namespace
}  // namespace parlet::testing
