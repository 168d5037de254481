// Status, model, settings and health methods of a running parlet, through the grpc++ client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ParletServer.h"

namespace parlet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Each call also checks that model_id is empty, which the tests expect even while a model is
// loaded. A failed call is recorded as a test failure and the default status is returned, because
// a fatal assertion cannot be used in a function that returns a value.
stt::v1::EngineStatus status_of(stt::v1::SttEngine::Stub& stub) {
  stt::v1::GetStatusResponse response;
  grpc::Status status = stub.GetStatus(context().get(), {}, &response);
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_EQ(response.model_id(), "");
  return response.status();
}

// The model path travels in the model_id field. A refusal arrives with an OK gRPC status and
// success set to false, so callers must look at the response. The stub is a parameter so that a
// caller on another thread can bring its own connection.
stt::v1::LoadModelResponse load(stt::v1::SttEngine::Stub& stub, const std::string& path) {
  stt::v1::LoadModelRequest request;
  request.set_model_id(path);
  stt::v1::LoadModelResponse response;
  grpc::Status status = stub.LoadModel(context().get(), request, &response);
  EXPECT_TRUE(status.ok()) << "a refused load is an answer, not a status: " << status.error_message();
  return response;
}

// GoogleTest builds a new fixture object for each test, so each one gets its own process with no
// model and with fresh settings, and may change engine state freely. Readiness is checked in
// SetUp() because a fatal assertion there stops the test body from running.
class IdleEngine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()) << server_.process().stderr_text(); }
  ParletServer server_{ParletServerOptions::without_model()};
};

TEST_F(IdleEngine, HealthCheckAndStatus) {
  stt::v1::HealthCheckResponse health;
  ASSERT_TRUE(server_.stub().HealthCheck(context().get(), {}, &health).ok());
  EXPECT_TRUE(health.ok());
  EXPECT_EQ(health.version(), "1.0.1");
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_IDLE);

  stt::v1::UnloadModelResponse unloaded;
  ASSERT_TRUE(server_.stub().UnloadModel(context().get(), {}, &unloaded).ok());
  EXPECT_TRUE(unloaded.success()) << "unloading nothing still succeeds";
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_IDLE);
}

TEST_F(IdleEngine, LoadModelRefusalsAreAnswers) {
  auto missing = load(server_.stub(), "/nonexistent/parlet-model");
  EXPECT_FALSE(missing.success());
  EXPECT_EQ(missing.message(), "Model path does not exist: /nonexistent/parlet-model");
  // An empty path gets no message of its own: it takes the same route as a missing path, and the
  // message simply ends after the colon.
  auto empty = load(server_.stub(), "");
  EXPECT_FALSE(empty.success());
  EXPECT_EQ(empty.message(), "Model path does not exist: ");

  // An existing directory without model files gets past the path check and fails in the load.
  auto incomplete = load(server_.stub(), std::filesystem::temp_directory_path().string());
  EXPECT_FALSE(incomplete.success());
  EXPECT_THAT(incomplete.message(), StartsWith("Failed to load model: Failed to load Parakeet model"));
  // A load that failed halfway must bring the status back to IDLE; if it stayed at MODEL_LOADING,
  // later loads would be refused.
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_IDLE);

  // The log comes from another process and may arrive after the RPC answer, so the test waits for
  // the text. The two refusals differ in level: a missing path is a warning, a failed load an
  // error.
  EXPECT_TRUE(server_.process().wait_for_stderr("WARN  parlet::service] LoadModel failed: path does not exist: "
                                                "/nonexistent/parlet-model"));
  EXPECT_TRUE(server_.process().wait_for_stderr("ERROR parlet::service] LoadModel error: Failed to load Parakeet"));
}

// LoadModel answers only when the load is over, so the status is READY on the very next call, with
// no polling.
TEST_F(IdleEngine, LoadAndUnloadChangeTheStatus) {
  auto loaded = load(server_.stub(), ParletServer::model_dir());
  EXPECT_TRUE(loaded.success());
  EXPECT_EQ(loaded.message(), "Model loaded");
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_READY);
  EXPECT_TRUE(server_.process().wait_for_stderr("INFO  parlet::service] LoadModel success: " +
                                                ParletServer::model_dir()));

  stt::v1::UnloadModelResponse unloaded;
  ASSERT_TRUE(server_.stub().UnloadModel(context().get(), {}, &unloaded).ok());
  EXPECT_TRUE(unloaded.success());
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_IDLE);
}

// Walks through the three forms of an update: no settings message at all, which is refused; an
// empty one, which is stored as zeros; and a filled one. A stored update replaces the earlier
// values as a whole instead of merging into them.
TEST_F(IdleEngine, SettingsDefaultsReplacementAndRefusal) {
  stt::v1::GetSettingsResponse fresh;
  ASSERT_TRUE(server_.stub().GetSettings(context().get(), {}, &fresh).ok());
  ASSERT_TRUE(fresh.has_settings());
  EXPECT_TRUE(fresh.settings().use_beam_search());
  EXPECT_EQ(fresh.settings().beam_size(), 4u);
  EXPECT_EQ(fresh.settings().blank_penalty(), 0.0f);
  EXPECT_EQ(fresh.settings().hot_word_weight(), 1.5f);
  EXPECT_EQ(fresh.settings().word_correction_threshold(), 0.18f);
  EXPECT_EQ(fresh.settings().custom_words_size(), 0);
  EXPECT_FALSE(fresh.settings().has_selected_microphone());
  EXPECT_EQ(fresh.settings().model_unload_timeout(), "never");

  stt::v1::UpdateSettingsResponse updated;
  // The empty braces make a request without the settings submessage. Its absence is what gets
  // refused, not the absence of values in it.
  grpc::Status refused = server_.stub().UpdateSettings(context().get(), {}, &updated);
  EXPECT_EQ(refused.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.error_message(), "settings required");

  // Present but all defaults: every stored value becomes zero, nothing is filled back in.
  stt::v1::UpdateSettingsRequest zeros;
  // Calling mutable_settings() creates the submessage even though no field is set, which is what
  // makes this request different from the refused one.
  zeros.mutable_settings();
  ASSERT_TRUE(server_.stub().UpdateSettings(context().get(), zeros, &updated).ok());
  EXPECT_TRUE(updated.success());
  stt::v1::GetSettingsResponse after;
  ASSERT_TRUE(server_.stub().GetSettings(context().get(), {}, &after).ok());
  EXPECT_FALSE(after.settings().use_beam_search());
  EXPECT_EQ(after.settings().beam_size(), 0u);
  EXPECT_EQ(after.settings().hot_word_weight(), 0.0f);
  EXPECT_EQ(after.settings().word_correction_threshold(), 0.0f);
  // The unload timeout is not a stored setting: it reads "never" here, where an empty string was
  // sent, and again below, where "5m" was sent.
  EXPECT_EQ(after.settings().model_unload_timeout(), "never");

  stt::v1::UpdateSettingsRequest full;
  full.mutable_settings()->set_beam_size(8);
  full.mutable_settings()->set_word_correction_threshold(0.18f);
  full.mutable_settings()->add_custom_words("Sorvane");
  // The update accepts the microphone and the timeout without an error, although neither comes
  // back from GetSettings.
  full.mutable_settings()->set_selected_microphone("USB mic");
  full.mutable_settings()->set_model_unload_timeout("5m");
  ASSERT_TRUE(server_.stub().UpdateSettings(context().get(), full, &updated).ok());
  ASSERT_TRUE(server_.stub().GetSettings(context().get(), {}, &after).ok());
  EXPECT_EQ(after.settings().beam_size(), 8u);
  // The threshold takes the trip from float to the engine's config and back without changing, so
  // an exact comparison is right here.
  EXPECT_EQ(after.settings().word_correction_threshold(), 0.18f);
  ASSERT_EQ(after.settings().custom_words_size(), 1);
  EXPECT_EQ(after.settings().custom_words(0), "Sorvane");
  EXPECT_FALSE(after.settings().has_selected_microphone()) << "the engine keeps no microphone choice";
  EXPECT_EQ(after.settings().model_unload_timeout(), "never");
}

// A beam above the documented maximum is refused and leaves the stored settings as they were: one stored value
// must never make every later transcription fail or stall.
TEST_F(IdleEngine, BeamSizeAboveTheMaximumIsRefused) {
  stt::v1::UpdateSettingsResponse updated;
  // 65 is the first value above the limit and 4294967295 the largest a 32-bit field can hold, so a
  // check done after a narrowing or signed conversion would show up.
  for (std::uint32_t beam : {65u, 100000u, 4294967295u}) {
    stt::v1::UpdateSettingsRequest request;
    request.mutable_settings()->set_use_beam_search(true);
    request.mutable_settings()->set_beam_size(beam);
    grpc::Status refused = server_.stub().UpdateSettings(context().get(), request, &updated);
    EXPECT_EQ(refused.error_code(), grpc::StatusCode::INVALID_ARGUMENT) << beam;
    EXPECT_EQ(refused.error_message(), "beam_size must be at most 64 (got " + std::to_string(beam) + ")");
  }
  stt::v1::GetSettingsResponse after;
  ASSERT_TRUE(server_.stub().GetSettings(context().get(), {}, &after).ok());
  // Still the value of a fresh engine, so none of the three refused requests was stored.
  EXPECT_EQ(after.settings().beam_size(), 4u);

  stt::v1::UpdateSettingsRequest largest;
  // The limit is inclusive: 64 is accepted and stored.
  largest.mutable_settings()->set_beam_size(64);
  ASSERT_TRUE(server_.stub().UpdateSettings(context().get(), largest, &updated).ok());
  ASSERT_TRUE(server_.stub().GetSettings(context().get(), {}, &after).ok());
  EXPECT_EQ(after.settings().beam_size(), 64u);
}

// A second LoadModel while a load runs is refused as an answer and leaves the first load to finish. The first load
// is held inside the model directory: its vocab.txt is a named pipe that the test fills only after the refusal.
TEST_F(IdleEngine, LoadModelDuringALoadIsRefusedAndTheFirstLoadCompletes) {
  namespace fs = std::filesystem;
  // The process id keeps test runs on the same machine out of each other's directory, and the
  // removal clears what an earlier run with the same id may have left.
  const fs::path dir = fs::temp_directory_path() / ("parlet-held-load-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path source = ParletServer::model_dir();
  // Links stand in for all the model files except vocab.txt, so the load is a real one that can
  // succeed once the vocabulary arrives.
  for (const auto& entry : fs::directory_iterator(source))
    if (entry.path().filename() != "vocab.txt") fs::create_symlink(entry.path(), dir / entry.path().filename());
  const fs::path fifo = dir / "vocab.txt";
  // A named pipe blocks its reader until a writer has opened it and sent data, which stops the
  // engine in the middle of the load for as long as the test wants.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

  stt::v1::LoadModelResponse first;
  // The first load blocks until the pipe is filled, so it needs its own thread, and it uses a
  // separate connection from the calls made meanwhile. Its result goes to `first`, which must not
  // be read before the join.
  std::thread loading([&] {
    auto stub = server_.new_stub();
    first = load(*stub, dir.string());
    // Should the load end without reading the pipe, this releases the writer below.
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    // With O_NONBLOCK the open for reading returns at once even without a writer, so this step
    // cannot hang the thread itself.
    if (fd >= 0) ::close(fd);
  });
  // Opening the pipe for writing returns once the engine opened it for reading: the load is under way.
  const int writer = ::open(fifo.c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);

  // Status calls are answered while the load is still held, so a client can see the loading state.
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_MODEL_LOADING);
  // The path given here is a good model directory, so the running load is the only reason left to
  // refuse it.
  auto second = load(server_.stub(), ParletServer::model_dir());
  EXPECT_FALSE(second.success());
  EXPECT_EQ(second.message(), "Failed to load model: Model is already loading");

  std::ifstream vocab(source / "vocab.txt", std::ios::binary);
  std::ostringstream text;
  text << vocab.rdbuf();
  const std::string bytes = text.str();
  // The descriptor is in blocking mode, so the write waits whenever the pipe is full and returns
  // once all bytes are handed over. Closing the writer afterwards gives the engine its end of
  // file; without it, a reader that reads to the end would keep waiting.
  EXPECT_EQ(::write(writer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  ::close(writer);
  // The join makes the thread's write to `first` visible here, and also guarantees that the load
  // has ended before the status is checked.
  loading.join();
  EXPECT_TRUE(first.success()) << first.message();
  EXPECT_EQ(first.message(), "Model loaded");
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_READY);
  // remove_all deletes symbolic links without following them, so the real model files stay in
  // place.
  fs::remove_all(dir);
}

// Without a recording the two methods differ: stopping is refused with a gRPC error status, while
// cancelling succeeds and even changes the engine status from IDLE to READY.
TEST_F(IdleEngine, RecordingMethodsWithoutARecording) {
  stt::v1::StopRecordingResponse stopped;
  grpc::Status stop = server_.stub().StopRecording(context().get(), {}, &stopped);
  EXPECT_EQ(stop.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(stop.error_message(), "Not recording");

  stt::v1::CancelRecordingResponse cancelled;
  ASSERT_TRUE(server_.stub().CancelRecording(context().get(), {}, &cancelled).ok());
  EXPECT_TRUE(cancelled.success());
  EXPECT_EQ(status_of(server_.stub()), stt::v1::ENGINE_STATUS_READY) << "cancel stores READY, even with no model";
}

// Once the server is ready, the very first status call must already find the model loaded; the
// test has no wait or retry for it.
TEST(EngineWithModel, PreloadedModelIsReady) {
  ParletServer server;
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  EXPECT_EQ(status_of(server.stub()), stt::v1::ENGINE_STATUS_READY);
}

// With the environment variable set, even HealthCheck needs the "Bearer" metadata entry, so a
// plain probe gets UNAUTHENTICATED.
TEST(EngineWithModel, AccessTokenIsRequiredWhenSet) {
  ParletServer server(ParletServerOptions::with_environment({{"PARLET_AUTH_TOKEN", "s3cret-token"}}));
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  stt::v1::HealthCheckResponse health;
  grpc::Status bare = server.stub().HealthCheck(context().get(), {}, &health);
  EXPECT_EQ(bare.error_code(), grpc::StatusCode::UNAUTHENTICATED);

  auto wrong = context();
  // This token has the right length and differs in its last letter only, so comparing just a
  // prefix or the length would let it through.
  wrong->AddMetadata("authorization", "Bearer s3cret-tokem");
  EXPECT_EQ(server.stub().HealthCheck(wrong.get(), {}, &health).error_code(), grpc::StatusCode::UNAUTHENTICATED);

  auto right = context();
  right->AddMetadata("authorization", "Bearer s3cret-token");
  EXPECT_TRUE(server.stub().HealthCheck(right.get(), {}, &health).ok());
  EXPECT_EQ(health.version(), "1.0.1");
  // The searched text is the part shared by the right and the wrong token, so neither may appear
  // in the log.
  EXPECT_THAT(server.process().stderr_text(), ::testing::Not(HasSubstr("s3cret")));
}

// Calls refused for a missing token change nothing: the model stays loaded, the settings stay as they were.
TEST(EngineWithModel, RefusedCallsWithoutTheTokenLeaveTheEngineUnchanged) {
  ParletServer server(ParletServerOptions::with_environment({{"PARLET_AUTH_TOKEN", "s3cret-token"}}));
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  // Makes a new context for each call, because a grpc::ClientContext cannot be used for more than
  // one RPC.
  auto authorized = [] {
    auto c = context();
    c->AddMetadata("authorization", "Bearer s3cret-token");
    return c;
  };
  stt::v1::GetSettingsResponse before;
  ASSERT_TRUE(server.stub().GetSettings(authorized().get(), {}, &before).ok());

  stt::v1::UpdateSettingsRequest update;
  *update.mutable_settings() = before.settings();
  // The value must differ from the stored one, or a wrongly applied update would go unnoticed.
  // From the fresh default this gives 4 + 3 = 7, well under the limit of 64, so only the missing
  // token can refuse it.
  update.mutable_settings()->set_beam_size(before.settings().beam_size() + 3);
  stt::v1::UpdateSettingsResponse updated;
  EXPECT_EQ(server.stub().UpdateSettings(context().get(), update, &updated).error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  stt::v1::LoadModelRequest load_request;
  // With a token, this path would get an OK status and success false. UNAUTHENTICATED therefore
  // shows that the token is checked before the handler looks at the path.
  load_request.set_model_id("/nonexistent");
  stt::v1::LoadModelResponse loaded;
  EXPECT_EQ(server.stub().LoadModel(context().get(), load_request, &loaded).error_code(),
            grpc::StatusCode::UNAUTHENTICATED);
  stt::v1::UnloadModelResponse unloaded;
  // With a token this call would succeed and leave the engine IDLE, so the READY status below
  // shows that the model was not unloaded.
  EXPECT_EQ(server.stub().UnloadModel(context().get(), {}, &unloaded).error_code(), grpc::StatusCode::UNAUTHENTICATED);

  stt::v1::GetStatusResponse status;
  ASSERT_TRUE(server.stub().GetStatus(authorized().get(), {}, &status).ok());
  EXPECT_EQ(status.status(), stt::v1::ENGINE_STATUS_READY);
  stt::v1::GetSettingsResponse after;
  ASSERT_TRUE(server.stub().GetSettings(authorized().get(), {}, &after).ok());
  // Comparing the serialized messages covers the whole settings message at once, including fields
  // this test does not name.
  EXPECT_EQ(after.settings().SerializeAsString(), before.settings().SerializeAsString());
}

}  // namespace
}  // namespace parlet::testing
