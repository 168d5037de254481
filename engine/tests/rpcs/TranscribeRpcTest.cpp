// Transcribe on a running parlet: validation, the VAD pass and its settings, the transcript, failures, and what
// reaches the log.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <thread>

#include "ParletServer.h"

namespace parlet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The vector is taken by value, so the caller's audio keeps its length. The count is in samples:
// 60 * 480 appends 28,800 zeros, which is 1.8 s at 16 kHz.
std::vector<float> with_silence_after(std::vector<float> audio, std::size_t samples) {
  audio.resize(audio.size() + samples, 0.0f);
  return audio;
}

// The response means something only when the status is OK, so the tests check the status first and
// print its message.
struct Call {
  grpc::Status status;
  stt::v1::TranscribeResponse response;
};

// Blocks until the engine answers. Each call gets a fresh context because a gRPC ClientContext
// cannot be used twice; the temporary lives until the end of the statement, past the synchronous
// call.
Call transcribe(stt::v1::SttEngine::Stub& stub, const stt::v1::TranscribeRequest& request) {
  Call call;
  call.status = stub.Transcribe(context().get(), request, &call.response);
  return call;
}

// Leaves skip_vad, include_timestamps, vad_config and params unset, so a plain request goes
// through the VAD pass with default settings and asks for no tokens.
stt::v1::TranscribeRequest request_for(const std::vector<float>& audio) {
  stt::v1::TranscribeRequest request;
  request.set_audio_pcm_f32le(f32le(audio));
  request.set_sample_rate(16000);
  return request;
}

// One engine with a model, logging at debug so the VAD pass can be followed.
class Transcribe : public ::testing::Test {
 protected:
  // The whole suite shares this process and its model. A test that unloads the model or changes
  // stored settings would break the others, which is why the unload and no-model cases below start
  // servers of their own.
  static void SetUpTestSuite() {
    server_ = new ParletServer(ParletServerOptions::with_environment({{"PARLET_LOG", "debug"}}));
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A fatal failure here keeps the test body from running, and the engine's own stderr becomes the
  // failure message.
  void SetUp() override { ASSERT_TRUE(server_->ready()) << server_->process().stderr_text(); }

  static ParletServer* server_;
};
ParletServer* Transcribe::server_ = nullptr;

TEST_F(Transcribe, KnownTextWithAndWithoutVad) {
  for (bool skip_vad : {true, false}) {
    auto request = request_for(speech("hello world."));
    request.set_skip_vad(skip_vad);
    request.set_sample_rate(44100);  // never read: the audio is 16 kHz whatever the field says
    Call call = transcribe(server_->stub(), request);
    ASSERT_TRUE(call.status.ok()) << call.status.error_message();
    EXPECT_EQ(call.response.text(), "hello world.") << "skip_vad=" << skip_vad;
    EXPECT_EQ(call.response.tokens_size(), 0) << "tokens only on request";
  }
}

TEST_F(Transcribe, TimestampsOnRequest) {
  auto request = request_for(speech("the quick brown fox"));
  request.set_include_timestamps(true);
  Call call = transcribe(server_->stub(), request);
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "the quick brown fox");
  // Fatal, because the loop below reads tokens(0) to tokens(3). The expected starts are 160, 240,
  // 320 and 400 ms.
  ASSERT_EQ(call.response.tokens_size(), 4);
  // One token per 80 ms frame after two frames of padding (the engine's own rounding may take off 1 ms).
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(call.response.tokens(i).start_ms(), 160.0 + 80.0 * i, 1.0) << i;
}

TEST_F(Transcribe, SilenceAfterSpeechPlacesOneBoundary) {
  // Sixty VAD frames of 480 samples outlast the default hang-over of 15 frames (450 ms), so the
  // detector can close the speech before the buffer ends.
  auto request = request_for(with_silence_after(speech("hello world."), 60 * 480));
  Call call = transcribe(server_->stub(), request);
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "hello world.");
  // The response carries no boundary count, so it has to be read from the log, and the suite's
  // debug level makes it visible. The settings shown are the defaults, since the request has no
  // vad_config.
  EXPECT_TRUE(server_->process().wait_for_stderr("VAD found 1 boundaries (threshold=0.3, onset=2, hangover=15)"));
}

TEST_F(Transcribe, VadConfigZerosTakeDefaultsAndAnImpossibleThresholdFallsBackToOneSegment) {
  auto zeros = request_for(speech("yes"));
  // A negative threshold counts as unset, like the onset that is left at zero: the log line must
  // show 0.3 and 2, while the hang-over of 7 is taken over unchanged.
  zeros.mutable_vad_config()->set_threshold(-1.0f);
  zeros.mutable_vad_config()->set_hangover_frames(7);
  ASSERT_TRUE(transcribe(server_->stub(), zeros).status.ok());
  EXPECT_TRUE(server_->process().wait_for_stderr("boundaries (threshold=0.3, onset=2, hangover=7)"));

  auto impossible = request_for(speech("good morning"));
  // A speech probability cannot exceed 1, so no detector can work with this threshold. The call
  // must still succeed with the full text and leave only a warning.
  impossible.mutable_vad_config()->set_threshold(1.5f);
  Call call = transcribe(server_->stub(), impossible);
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "good morning");
  EXPECT_TRUE(server_->process().wait_for_stderr("WARN  parlet::service] VAD init failed for boundary detection: "));
}

TEST_F(Transcribe, AudioLengthRules) {
  stt::v1::TranscribeRequest odd;
  // Three bytes cannot hold a whole 32-bit sample, so the request is refused before any
  // transcription.
  odd.set_audio_pcm_f32le(std::string(3, '\0'));
  Call refused = transcribe(server_->stub(), odd);
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.status.error_message(), "audio_pcm_f32le must be a multiple of 4 bytes");

  // 479 is one sample short of a VAD frame. Neither length is an error: both give an OK status and
  // empty text. Timestamps are requested so that the empty token list is not just the result of
  // not asking.
  for (std::size_t samples : {0u, 479u}) {
    auto request = request_for(std::vector<float>(samples, 0.0f));
    request.set_include_timestamps(true);
    Call call = transcribe(server_->stub(), request);
    ASSERT_TRUE(call.status.ok()) << samples << ": " << call.status.error_message();
    EXPECT_EQ(call.response.text(), "") << samples;
    EXPECT_EQ(call.response.tokens_size(), 0) << samples;
  }
}

TEST_F(Transcribe, RequestOverFourMebibytesIsRefused) {
  // 1,048,576 samples are 4 MiB of audio alone; with the field's tag and length the message is over the limit.
  Call call = transcribe(server_->stub(), request_for(std::vector<float>(1 << 20, 0.0f)));
  // A client has to look for OUT_OF_RANGE here, not for the RESOURCE_EXHAUSTED that a gRPC C++
  // server sends for an oversized message.
  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::OUT_OF_RANGE) << call.status.error_message();
  // The engine is still there for the next call.
  EXPECT_TRUE(transcribe(server_->stub(), request_for(speech("yes"))).status.ok());
}

TEST_F(Transcribe, NonFiniteSamplesNeitherCrashNorHangTheEngine) {
  std::vector<float> audio = speech("hello world.");
  // The step is odd, so the index changes parity each time and both values get in: 0 becomes
  // infinity, 97 NaN, 194 infinity.
  for (std::size_t i = 0; i < audio.size(); i += 97)
    audio[i] = i % 2 ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
  // With the VAD on, the detector meets the bad samples too; with it skipped, they go to the model
  // directly.
  for (bool skip_vad : {true, false}) {
    auto request = request_for(audio);
    request.set_skip_vad(skip_vad);
    Call call = transcribe(server_->stub(), request);
    // Either a transcript or a reported failure will do. A dead engine would show up as
    // UNAVAILABLE and fail this check.
    EXPECT_TRUE(call.status.ok() || call.status.error_code() == grpc::StatusCode::INTERNAL)
        << call.status.error_code() << " " << call.status.error_message();
  }
  stt::v1::HealthCheckResponse health;
  EXPECT_TRUE(server_->stub().HealthCheck(context().get(), {}, &health).ok());
  // A correct transcript afterwards shows that no NaN stayed behind in state carried over between
  // calls.
  EXPECT_EQ(transcribe(server_->stub(), request_for(speech("yes"))).response.text(), "yes");
}

TEST_F(Transcribe, AbandonedCallsLeaveTheEngineServing) {
  // Long requests whose callers give up at once: the work runs to its end and its answer is dropped.
  auto request = request_for(std::vector<float>(60 * 16000, 0.25f));
  // One minute of audio is 3,840,000 bytes, still under the 4 MiB limit, so the requests are not
  // refused for their size.
  for (int i = 0; i < 3; ++i) {
    grpc::ClientContext quick;
    // The returned status is ignored on purpose: the test is about the engine's state afterwards,
    // not about how these calls end.
    quick.set_deadline(std::chrono::system_clock::now() + std::chrono::milliseconds(20));
    stt::v1::TranscribeResponse ignored;
    server_->stub().Transcribe(&quick, request, &ignored);
  }
  // Kept in a variable because the context must outlive the stream and is needed for the cancel.
  auto stream_context = context();
  auto stream = server_->stub().TranscribeStream(stream_context.get());
  stt::v1::StreamChunkRequest chunk;
  chunk.set_audio_pcm_f32le(f32le(speech("hello world.")));
  chunk.set_skip_vad(true);
  stream->Write(chunk);
  // Cancels with the request side still open. Finish is still needed to complete the call on the
  // client side.
  stream_context->TryCancel();
  stream->Finish();

  Call call = transcribe(server_->stub(), request_for(speech("okay")));
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "okay");
}

TEST_F(Transcribe, ParamsOverrideDoesNotChangeTheStoredSettings) {
  auto request = request_for(speech("how are you"));
  // Both overrides differ from the stored values checked below, so a leak of either into the
  // settings would show.
  request.mutable_params()->set_use_beam_search(false);
  request.mutable_params()->add_custom_words("Sorvane");
  Call call = transcribe(server_->stub(), request);
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "how are you");
  stt::v1::GetSettingsResponse settings;
  ASSERT_TRUE(server_->stub().GetSettings(context().get(), {}, &settings).ok());
  EXPECT_TRUE(settings.settings().use_beam_search());
  EXPECT_EQ(settings.settings().custom_words_size(), 0);
}

TEST_F(Transcribe, BeamSizeAboveTheMaximumIsRefusedAndTheEngineKeepsServing) {
  auto request = request_for(speech("how are you"));
  // The largest 32-bit unsigned value. The message must repeat it in full, which would fail if it
  // were narrowed to a signed number on the way.
  request.mutable_params()->set_beam_size(4294967295u);
  Call refused = transcribe(server_->stub(), request);
  EXPECT_EQ(refused.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(refused.status.error_message(), "beam_size must be at most 64 (got 4294967295)");

  // The limit is inclusive: 64 itself must work, with the same request otherwise.
  request.mutable_params()->set_beam_size(64);
  Call largest = transcribe(server_->stub(), request);
  ASSERT_TRUE(largest.status.ok()) << largest.status.error_message();
  EXPECT_EQ(largest.response.text(), "how are you");
  stt::v1::GetStatusResponse status;
  ASSERT_TRUE(server_->stub().GetStatus(context().get(), {}, &status).ok());
  EXPECT_EQ(status.status(), stt::v1::ENGINE_STATUS_READY) << "the model is still loaded";
}

TEST_F(Transcribe, DictatedTextAppearsOnlyInDebugLines) {
  ASSERT_TRUE(transcribe(server_->stub(), request_for(speech("thank you"))).status.ok());
  ASSERT_TRUE(server_->process().wait_for_stderr("DEBUG parlet::service] Transcribe text: thank you"));
  EXPECT_TRUE(server_->process().wait_for_stderr("INFO  parlet::service] Transcribe completed in "));
  // Copied only after both lines have arrived, so the "completed" line is among those searched.
  const std::string log = server_->process().stderr_text();
  // Visits each occurrence of the text, whichever test or line it came from, and looks back to the
  // start of its line for the level.
  for (std::size_t at = log.find("thank you"); at != std::string::npos; at = log.find("thank you", at + 1)) {
    std::size_t start = log.rfind('\n', at);
    // With no newline before the match, the text is in the very first line, which starts at 0.
    // Thirty characters are enough to include the level.
    std::string head = log.substr(start == std::string::npos ? 0 : start + 1, 30);
    EXPECT_THAT(head, HasSubstr("DEBUG")) << "text in a non-debug line: " << head;
  }
}

TEST_F(Transcribe, ConcurrentCallsEachGetTheirOwnTranscript) {
  const std::vector<std::string> texts{"one two three", "good morning", "how are you", "the lazy dog"};
  // Sized before the threads start. Each caller appends only to its own element, so no lock is
  // needed as long as the outer vector is not resized.
  std::vector<std::vector<std::string>> answers(texts.size());
  std::vector<std::thread> callers;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // The index is copied because the loop goes on changing it. The references stay valid since
    // all threads are joined before the test returns.
    callers.emplace_back([&, i] {
      auto stub = server_->new_stub();
      auto request = request_for(speech(texts[i]));
      // Callers 0 and 2 skip the VAD, 1 and 3 use it, so both paths run side by side.
      request.set_skip_vad(i % 2 == 0);
      for (int round = 0; round < 3; ++round) {
        Call call = transcribe(*stub, request);
        // A failure is stored as text and then shows up in the comparison below, with its message.
        answers[i].push_back(call.status.ok() ? call.response.text() : "error: " + call.status.error_message());
      }
    });
  }
  // The answers may be read only after every writer has finished.
  for (auto& caller : callers) caller.join();
  for (std::size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(answers[i], std::vector<std::string>(3, texts[i])) << i;
}

TEST(TranscribeAtDefaultLogLevel, LogsLengthAndTimeButNeverTheText) {
  ParletServer server;
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  Call call = transcribe(server.stub(), request_for(speech("the new york dog")));
  ASSERT_TRUE(call.status.ok()) << call.status.error_message();
  EXPECT_EQ(call.response.text(), "the new york dog");
  // Waiting for the line's end, newline included, makes sure the log read below holds the complete
  // line.
  ASSERT_TRUE(server.process().wait_for_stderr("chars\n"));
  EXPECT_THAT(server.process().stderr_text(), HasSubstr("] Transcribe completed in "));
  // "the new york dog" has 13 letters and 3 spaces.
  EXPECT_THAT(server.process().stderr_text(), HasSubstr("ms: 16 chars"));
  // One word is enough to search for, so a partly quoted transcript would be caught as well.
  EXPECT_THAT(server.process().stderr_text(), Not(HasSubstr("york")));
}

TEST(TranscribeWithoutModel, FailsWithTheEnginesMessageAfterTheVadPass) {
  // A server without a model still becomes ready; the lack shows only when a call needs it.
  ParletServer server(ParletServerOptions::without_model());
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  Call call = transcribe(server.stub(), request_for(speech("yes")));
  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(call.status.error_message(), "Transcription failed: No model loaded");
  // Started without --model: no Silero file, so the whole buffer would have been one segment.
  EXPECT_TRUE(server.process().wait_for_stderr("VAD init failed for boundary detection: "));
}

TEST(TranscribeAfterUnload, FailsAndTheEngineIsIdle) {
  // A separate process, because the unload would take the model away from the shared one.
  ParletServer server;
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  stt::v1::UnloadModelResponse unloaded;
  ASSERT_TRUE(server.stub().UnloadModel(context().get(), {}, &unloaded).ok());
  Call call = transcribe(server.stub(), request_for(speech("yes")));
  EXPECT_EQ(call.status.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(call.status.error_message(), "Transcription failed: No model loaded");
}

}  // namespace
}  // namespace parlet::testing
