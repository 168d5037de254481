// The recording methods over a scripted audio system: refusals with their statuses and texts, the one-recording
// rule, and the engine status a recording leaves behind.
#include "../audio/FakeCaptureBackend.h"
#include "../engine/FakeSpeechModel.h"
#include "../rpcs/FakeDetector.h"
#include "PulseDaemon.h"
#include "service/recording/RecordingService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>

namespace parlet::service {
namespace {

using audio::recorder::testing::FakeCaptureBackend;
using rpc::StatusCode;

// Calls RecordingService in-process, with a fake capture backend in place of a sound system, so a
// test decides which devices exist, which of them fail and exactly which samples arrive. The
// service answers through callbacks; wait() turns each answer into a return value, which lets the
// tests read as a plain sequence. Audio is injected by calling the open stream's on_data between
// start and stop. The fixture's engine has no model, and the test that needs a transcript builds
// its own engine and service.
template <class T>
rpc::Outcome<T> wait(std::function<void(rpc::Reply<T>)> call) {
  std::promise<rpc::Outcome<T>> done;
  auto future = done.get_future();
  // Capturing the local promise by reference works because get() below blocks until the reply has
  // run. The reply must come exactly once: a second set_value would throw, and a missing one would
  // block the test forever.
  call([&](rpc::Outcome<T> r) { done.set_value(std::move(r)); });
  return future.get();
}

class RecordingServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_shared<FakeCaptureBackend>();
    // Two devices cover both outcomes: 7 opens and is the default, while 8 is listed but refuses
    // to open.
    backend_->devices_list = {{7, "Desk Microphone", {{1, 16000, 48000, audio::recorder::SampleFormat::F32}}},
                              {8, "Jammed Mic", {{1, 16000, 16000, audio::recorder::SampleFormat::I16}}}};
    backend_->devices_list[1].fails_to_open = true;
    backend_->default_device = 7;
    service_ = std::make_unique<RecordingService>(engine_, SILERO_VAD_V4_MODEL, backend_, runtime_);
  }

  rpc::Outcome<wire::StartRecordingResponse> start(std::optional<std::string> name = std::nullopt) {
    return wait<wire::StartRecordingResponse>(
        [&](auto reply) { service_->StartRecording(wire::StartRecordingRequest{name}, reply); });
  }
  rpc::Outcome<wire::StopRecordingResponse> stop() {
    return wait<wire::StopRecordingResponse>([&](auto reply) { service_->StopRecording({}, reply); });
  }
  rpc::Outcome<wire::CancelRecordingResponse> cancel() {
    return wait<wire::CancelRecordingResponse>([&](auto reply) { service_->CancelRecording({}, reply); });
  }

  // The service is declared last and so destroyed first, while the runtime, engine and backend it
  // was built with still exist.
  rpc::Runtime runtime_{2, 2};
  TranscriptionEngine engine_;
  std::shared_ptr<FakeCaptureBackend> backend_;
  std::unique_ptr<RecordingService> service_;
};

TEST_F(RecordingServiceTest, OneRecordingAtATime) {
  auto first = start();
  ASSERT_TRUE(first);
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(*first, (wire::StartRecordingResponse{true, "Recording started"}));
  EXPECT_EQ(engine_.status(), ENGINE_STATUS_RECORDING);
  EXPECT_EQ(*start(), (wire::StartRecordingResponse{false, "Already recording"}));

  auto stopped = stop();
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->text, "");
  EXPECT_EQ(stopped->duration_seconds, 0.0);
  // No model is loaded, so the engine is idle again rather than stuck in RECORDING.
  EXPECT_EQ(engine_.status(), ENGINE_STATUS_IDLE);
  // A new start succeeds, so the stop released the single recording slot.
  EXPECT_TRUE(start());
}

// Speech captured while no model is loaded: the transcription's failure comes back with its cause, and the recording
// is over all the same (IDLE, a new one can start).
TEST_F(RecordingServiceTest, SpeechWithoutAModelFailsWithTheCauseAndEndsTheRecording) {
  // The process id keeps test processes that run at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("rec-nomodel-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto pcm = sorvane::testkit::spoken(dir.string(), "the quick brown fox jumps over the lazy dog", 16000, 1);
  // Removed before the assertion, so a failed synthesis leaves no directory behind.
  std::filesystem::remove_all(dir);
  ASSERT_FALSE(pcm.empty()) << "espeak-ng or sox failed";
  std::vector<float> samples;
  // Dividing by 32768 maps the 16-bit range into [-1, 1): -32768 becomes -1.0 and 16384 becomes
  // 0.5.
  for (int16_t s : pcm) samples.push_back(float(s) / 32768.0f);

  ASSERT_TRUE(start());
  {
    // The open stream is shared with the service, so it is examined and fed under the backend's
    // mutex. The inner block releases the lock before stop() is called.
    std::lock_guard lock(backend_->mutex);
    ASSERT_TRUE(backend_->open.has_value());
    // The samples are handed over as floats, which is only right if the service opened the stream
    // in F32.
    ASSERT_EQ(backend_->open->config.format, audio::recorder::SampleFormat::F32);
    // Delivers 160 samples at a time, 10 ms at 16 kHz, as a device would. The last chunk may be
    // shorter, hence the std::min.
    for (size_t at = 0; at < samples.size(); at += 160)
      backend_->open->on_data(samples.data() + at, std::min<size_t>(160, samples.size() - at));
  }
  auto stopped = stop();
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().code, StatusCode::Internal);
  EXPECT_EQ(stopped.error().message, "Transcription failed: No model loaded");
  EXPECT_EQ(engine_.status(), ENGINE_STATUS_IDLE);
  EXPECT_TRUE(start());
}

// The duration counts the audio the detector kept, not the time between start and stop: 100 speech frames of 480
// samples (48,000 samples) among silent ones give 3.0 seconds, however fast they arrive.
TEST_F(RecordingServiceTest, DurationCountsTheKeptSamples) {
  auto loader = std::make_shared<testing::FakeModelLoader>();
  // The fake model answers each decoding with the same words, so the number of repetitions in the
  // text reveals the number of decodings.
  loader->add("/models/fake", testing::says("three seconds"));
  TranscriptionEngine engine(loader);
  ASSERT_TRUE(engine.load_model("/models/fake"));
  // This constructor form takes a factory for the detector instead of a model path. The scripted
  // detector judges a frame by its first sample, so the count of speech frames is exact.
  RecordingService service(
      engine,
      [] { return vad::VadResult<std::unique_ptr<vad::VoiceActivityDetector>>(
               std::make_unique<handlers::testing::FakeDetector>()); },
      backend_, runtime_);

  auto started = wait<wire::StartRecordingResponse>(
      [&](auto reply) { service.StartRecording(wire::StartRecordingRequest{}, reply); });
  ASSERT_TRUE(started && started->success);
  using handlers::testing::frames_of;
  // The parts add up to 160 frames or 76,800 samples, of which 60 + 40 frames are speech: 100 *
  // 480 = 48,000 samples, and 48,000 / 16,000 = 3.0 seconds. The 30 silent frames in the middle
  // separate the two utterances.
  const auto audio = handlers::testing::concat({frames_of(handlers::testing::kSilence, 20),
                                                frames_of(handlers::testing::kSpeech, 60),
                                                frames_of(handlers::testing::kSilence, 30),
                                                frames_of(handlers::testing::kSpeech, 40),
                                                frames_of(handlers::testing::kSilence, 10)});
  {
    std::lock_guard lock(backend_->mutex);
    ASSERT_TRUE(backend_->open.has_value());
    // Three chunks of 160 make one detector frame of 480, so the service has to reassemble frames
    // from smaller deliveries.
    for (size_t at = 0; at < audio.size(); at += 160)
      backend_->open->on_data(audio.data() + at, std::min<size_t>(160, audio.size() - at));
  }
  auto stopped = wait<wire::StopRecordingResponse>([&](auto reply) { service.StopRecording({}, reply); });
  ASSERT_TRUE(stopped) << stopped.error().message;
  EXPECT_EQ(stopped->duration_seconds, 3.0);
  EXPECT_EQ(stopped->text, "three seconds three seconds") << "one text per utterance";
  std::size_t decoded = 0;
  // Sums over all decodings, because each utterance is transcribed separately.
  for (const auto& call : loader->calls()->snapshot()) decoded += call.samples.size();
  EXPECT_EQ(decoded, 48000u) << "the kept speech, and only it, is transcribed";
  EXPECT_EQ(engine.status(), ENGINE_STATUS_READY);
}

// A named device is looked up in the device list; when that list cannot be read, the default device records.
TEST_F(RecordingServiceTest, NamedDeviceWithAnUnreadableListUsesTheDefault) {
  backend_->list_fails = true;
  // Jammed Mic would refuse to open if it were found, so a successful start proves that the
  // default device was used instead.
  auto started = start(std::string("Jammed Mic"));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_TRUE(started->success);
  std::lock_guard lock(backend_->mutex);
  ASSERT_TRUE(backend_->open.has_value());
}

TEST_F(RecordingServiceTest, RefusalsCarryTheirStatusAndText) {
  auto no_recording = stop();
  ASSERT_FALSE(no_recording);
  EXPECT_EQ(no_recording.error().code, StatusCode::FailedPrecondition);
  EXPECT_EQ(no_recording.error().message, "Not recording");

  auto unknown = start(std::string("Nonexistent Mic"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, StatusCode::Internal);
  EXPECT_EQ(unknown.error().message, "Failed to open recorder: No input device named \"Nonexistent Mic\"");

  // This name is found, so the failure comes from opening the device and carries the backend's own
  // text after the prefix.
  auto jammed = start(std::string("Jammed Mic"));
  ASSERT_FALSE(jammed);
  EXPECT_EQ(jammed.error().message, "Failed to open recorder: device busy");
  EXPECT_EQ(engine_.status(), ENGINE_STATUS_IDLE);  // untouched
  EXPECT_TRUE(start(std::string("Desk Microphone")));  // the failed opens left no recording behind
}

TEST_F(RecordingServiceTest, WithoutAVadModelNothingStarts) {
  RecordingService service(engine_, "", backend_, runtime_);
  auto r = wait<wire::StartRecordingResponse>([&](auto reply) { service.StartRecording({}, reply); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, StatusCode::Internal);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the rest of
  // the message is left open.
  EXPECT_EQ(r.error().message.rfind("Failed to create VAD: Failed to create VAD: ", 0), 0u) << r.error().message;
  // The detector is created before the device is opened, so its failure leaves no stream behind.
  EXPECT_FALSE(backend_->open.has_value());
}

// Unlike a stop, which leaves this engine without a model IDLE, a cancel sets READY. It also
// succeeds when nothing is being recorded, as the second call shows, whereas the stop after it is
// refused.
TEST_F(RecordingServiceTest, CancelEndsTheRecordingAndAlwaysAnswersReady) {
  ASSERT_TRUE(start());
  auto cancelled = cancel();
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->success);
  EXPECT_EQ(engine_.status(), ENGINE_STATUS_READY);
  EXPECT_FALSE(backend_->open.has_value());
  EXPECT_TRUE(cancel()->success);
  EXPECT_FALSE(stop());
}

TEST_F(RecordingServiceTest, ListsDevicesWithTheDefaultMarked) {
  auto list = wait<wire::ListAudioDevicesResponse>([&](auto reply) { service_->ListAudioDevices({}, reply); });
  ASSERT_TRUE(list);
  EXPECT_EQ(list->devices, (std::vector<wire::AudioDevice>{{"Desk Microphone", true}, {"Jammed Mic", false}}));
  // The same service is asked again, so the list is read from the backend on each call and not
  // remembered from the first one.
  backend_->list_fails = true;
  auto failed = wait<wire::ListAudioDevicesResponse>([&](auto reply) { service_->ListAudioDevices({}, reply); });
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Failed to list devices: A backend-specific error has occurred: -50");
}

}  // namespace
}  // namespace parlet::service
