// TranscribeStream on a running parlet: utterances cut by the VAD, skip_vad chunks, end of input, and the
// statuses that end a call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ParletServer.h"

namespace parlet::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Silero judges this synthetic audio unevenly: it reports speech from about the tenth frame of the coded padding
// on, with gaps. Ten padding frames (26 VAD frames) before and after the words make the detector's speech cover
// them; a hang-over of 40 bridges the gaps.
std::vector<float> detected_speech(std::string_view text) { return speech(text, 10); }

std::vector<float> silence_frames(std::size_t vad_frames) { return std::vector<float>(vad_frames * 480, 0.0f); }

std::vector<float> operator+(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

stt::v1::StreamChunkRequest chunk(const std::vector<float>& audio, bool skip_vad = false) {
  stt::v1::StreamChunkRequest request;
  request.set_audio_pcm_f32le(f32le(audio));
  request.set_skip_vad(skip_vad);
  return request;
}

// The generated model reads its audio in 1280-sample frames, so an utterance decodes only when it starts on that
// grid: a prefill (= hang-over) of 40 frames makes the first utterance start at the beginning of the stream.
constexpr std::uint32_t kHangover = 40;
// Silence that ends an utterance: the detector still hears speech for a few frames after the words stop, then
// the hang-over runs out.
constexpr std::size_t kCutSilence = 80;

stt::v1::StreamChunkRequest first_chunk(const std::vector<float>& audio) {
  stt::v1::StreamChunkRequest request = chunk(audio);
  request.mutable_vad_config()->set_hangover_frames(kHangover);
  return request;
}

struct Outcome {
  std::vector<std::string> texts;
  std::vector<stt::v1::StreamChunkResponse> responses;
  grpc::Status status;
};

// Sends every chunk, closes the request side, then reads everything up to the closing status.
Outcome run_stream(stt::v1::SttEngine::Stub& stub, const std::vector<stt::v1::StreamChunkRequest>& chunks) {
  auto ctx = context();
  auto call = stub.TranscribeStream(ctx.get());
  for (const auto& c : chunks)
    if (!call->Write(c)) break;
  call->WritesDone();
  Outcome outcome;
  stt::v1::StreamChunkResponse response;
  while (call->Read(&response)) {
    outcome.texts.push_back(response.text());
    outcome.responses.push_back(response);
  }
  outcome.status = call->Finish();
  return outcome;
}

class TranscribeStream : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.ready()) << server_.process().stderr_text(); }
  std::string log() { return server_.process().stderr_text(); }
  ParletServer server_{ParletServerOptions::with_environment({{"PARLET_LOG", "parlet=debug"}})};
};

TEST_F(TranscribeStream, UtteranceIsAnsweredAsSoonAsItsSpeechEnds) {
  auto ctx = context();
  auto call = server_.stub().TranscribeStream(ctx.get());
  ASSERT_TRUE(call->Write(first_chunk(detected_speech("hello world. how are you") + silence_frames(kCutSilence))));
  // The request side is still open: the answer comes from the cut, not from the end of input.
  stt::v1::StreamChunkResponse response;
  ASSERT_TRUE(call->Read(&response));
  EXPECT_EQ(response.text(), "hello world. how are you");
  EXPECT_EQ(response.tokens_size(), 0);
  ASSERT_TRUE(call->Write(chunk(silence_frames(10))));
  call->WritesDone();
  EXPECT_FALSE(call->Read(&response));
  grpc::Status status = call->Finish();
  EXPECT_TRUE(status.ok()) << status.error_message();
  EXPECT_TRUE(server_.process().wait_for_stderr("INFO  parlet::service] TranscribeStream completed"));
  EXPECT_THAT(log(), HasSubstr("INFO  parlet::service] Stream segment: 24 chars ("));
  EXPECT_THAT(log(), HasSubstr("Stream VAD config: threshold=0.3, onset=2, hangover=40"));
}

TEST_F(TranscribeStream, SpeechStillOpenAtEndOfInputIsTranscribedLast) {
  Outcome outcome = run_stream(server_.stub(), {first_chunk(detected_speech("the quick brown fox jumps over the lazy dog")),
                                                chunk(speech("brown fox"), true)});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
  // The skip_vad chunk is answered at once; the open utterance before it is not lost at the end.
  EXPECT_EQ(outcome.texts, (std::vector<std::string>{"brown fox", "the quick brown fox jumps over the lazy dog"}));
  EXPECT_TRUE(server_.process().wait_for_stderr("INFO  parlet::service] TranscribeStream completed"));
  EXPECT_THAT(log(), HasSubstr("Stream final: 43 chars ("));
  EXPECT_THAT(log(), Not(HasSubstr("Stream segment:")));
}

TEST_F(TranscribeStream, SkipVadChunksAndFlags) {
  auto timed = chunk(speech("yes no"), true);
  timed.set_include_timestamps(true);
  Outcome outcome = run_stream(server_.stub(), {chunk({}, true), timed, chunk(silence_frames(30))});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
  ASSERT_EQ(outcome.texts, (std::vector<std::string>{"yes no"}));
  ASSERT_EQ(outcome.responses[0].tokens_size(), 2);
  EXPECT_NEAR(outcome.responses[0].tokens(0).start_ms(), 160.0, 1.0) << "timed from the chunk's own start";
  EXPECT_THAT(log(), HasSubstr("Stream skip_vad: transcribing "));
}

TEST_F(TranscribeStream, OnlySilenceSendsNothing) {
  Outcome outcome = run_stream(server_.stub(), {chunk(silence_frames(50)), chunk(std::vector<float>(100, 0.0f))});
  EXPECT_TRUE(outcome.status.ok()) << outcome.status.error_message();
  EXPECT_TRUE(outcome.texts.empty());
  EXPECT_TRUE(server_.process().wait_for_stderr("TranscribeStream completed"));
}

TEST_F(TranscribeStream, BadChunkEndsTheCall) {
  stt::v1::StreamChunkRequest bad;
  bad.set_audio_pcm_f32le(std::string(6, '\0'));
  Outcome outcome = run_stream(server_.stub(), {bad, chunk(speech("yes"), true)});
  EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(outcome.status.error_message(), "audio must be f32le");
  EXPECT_TRUE(outcome.texts.empty());
  EXPECT_THAT(log(), Not(HasSubstr("TranscribeStream completed")));
}

TEST_F(TranscribeStream, FailedTranscriptionEndsTheCallWithItsMessage) {
  stt::v1::UnloadModelResponse unloaded;
  ASSERT_TRUE(server_.stub().UnloadModel(context().get(), {}, &unloaded).ok());
  for (const auto& chunks : {std::vector<stt::v1::StreamChunkRequest>{chunk(speech("yes"), true)},
                             std::vector<stt::v1::StreamChunkRequest>{
                                 first_chunk(detected_speech("one two three yes no okay") + silence_frames(kCutSilence))},
                             std::vector<stt::v1::StreamChunkRequest>{first_chunk(detected_speech("one two three yes no okay"))}}) {
    Outcome outcome = run_stream(server_.stub(), chunks);
    EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::INTERNAL);
    EXPECT_EQ(outcome.status.error_message(), "Transcription failed: No model loaded");
  }
  EXPECT_THAT(log(), Not(HasSubstr("TranscribeStream completed")));
}

TEST(TranscribeStreamWithoutModel, DetectorCannotBeCreated) {
  ParletServer server(ParletServerOptions::without_model());
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  Outcome outcome = run_stream(server.stub(), {chunk(silence_frames(2))});
  EXPECT_EQ(outcome.status.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_THAT(outcome.status.error_message(), ::testing::StartsWith("VAD init failed: "));
}

TEST(TranscribeStreamAtDefaultLogLevel, NoDictatedTextInTheLog) {
  ParletServer server;
  ASSERT_TRUE(server.ready()) << server.process().stderr_text();
  Outcome outcome = run_stream(
      server.stub(), {first_chunk(detected_speech("good morning thank you one two three") + silence_frames(kCutSilence)),
                      chunk(speech("okay"), true)});
  ASSERT_TRUE(outcome.status.ok()) << outcome.status.error_message();
  EXPECT_EQ(outcome.texts, (std::vector<std::string>{"good morning thank you one two three", "okay"}));
  ASSERT_TRUE(server.process().wait_for_stderr("TranscribeStream completed"));
  EXPECT_THAT(server.process().stderr_text(), Not(HasSubstr("morning")));
}

}  // namespace
}  // namespace parlet::testing
