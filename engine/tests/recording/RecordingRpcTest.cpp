// Engine-side recording end to end: a parlet process records from a private PulseAudio daemon's pipe sources,
// driven by the grpc++ client.
#include "PulseDaemon.h"
#include "ParletServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace parlet::testing {
namespace {

using ::testing::StartsWith;
using sorvane::testkit::PulseDaemon;
using sorvane::testkit::spoken;

// Drives a real engine over gRPC while a private PulseAudio daemon plays the part of the sound
// hardware. Each test gets a new daemon with two pipe sources and a new server that connects to
// it; samples written to a source reach the engine as microphone input. The helpers wrap the calls
// that several tests share, and the tests then compare replies, engine status and the server's
// stderr.
class RecordingRpc : public ::testing::Test {
 protected:
  // The daemon has to exist before the server, because the child process takes PULSE_SERVER from
  // the environment at the moment it is started.
  void SetUp() override {
    pa_ = std::make_unique<PulseDaemon>();
    mic16_ = pa_->add_pipe_source("mic16", "Desk Microphone", 16000, 1);
    mic48_ = pa_->add_pipe_source("mic48", "USB Headset 48k", 48000, 2);
    pa_->set_default_source("mic16");
    server_ = std::make_unique<ParletServer>();  // inherits PULSE_SERVER
    ASSERT_TRUE(server_->ready()) << server_->process().stderr_text();
  }

  stt::v1::EngineStatus status() {
    stt::v1::GetStatusResponse r;
    EXPECT_TRUE(server_->stub().GetStatus(context().get(), {}, &r).ok());
    return r.status();
  }

  // Without a device the field stays unset, which asks for the default source; an empty name would
  // be a different request.
  grpc::Status start(const std::optional<std::string>& device, stt::v1::StartRecordingResponse* response) {
    stt::v1::StartRecordingRequest request;
    if (device) request.set_device_name(*device);
    return server_->stub().StartRecording(context().get(), request, response);
  }

  grpc::Status stop(stt::v1::StopRecordingResponse* response) {
    return server_->stub().StopRecording(context().get(), {}, response);
  }

  // Members are destroyed in reverse order, so the server goes away before the daemon it records
  // from.
  std::unique_ptr<PulseDaemon> pa_;
  PulseDaemon::PipeSource mic16_, mic48_;
  std::unique_ptr<ParletServer> server_;
};

TEST_F(RecordingRpc, ListsTheSoundServersSources) {
  stt::v1::ListAudioDevicesResponse list;
  ASSERT_TRUE(server_->stub().ListAudioDevices(context().get(), {}, &list).ok());
  // Exactly two entries are expected, so any further source the daemon offered would fail the
  // test.
  ASSERT_EQ(list.devices_size(), 2);
  EXPECT_EQ(list.devices(0).name(), "Desk Microphone");
  EXPECT_TRUE(list.devices(0).is_default());
  EXPECT_EQ(list.devices(1).name(), "USB Headset 48k");
  EXPECT_FALSE(list.devices(1).is_default());
}

struct Feed {
  const char* device;
  int rate;
  int channels;
};

// Adds a parameter to the fixture, so every feed gets its own daemon and server.
class RecordingRpcFeeds : public RecordingRpc, public ::testing::WithParamInterface<Feed> {};

// Speech goes in through the sound server, the engine keeps the speech and transcribes it with the loaded
// model, and the status is READY again afterwards.
TEST_P(RecordingRpcFeeds, RecordsAndTranscribesSpeech) {
  const Feed feed = GetParam();
  auto pcm = spoken(pa_->dir(), "the quick brown fox jumps over the lazy dog", feed.rate, feed.channels, 1.0);
  ASSERT_FALSE(pcm.empty());
  // The samples are interleaved, hence the division by channels as well as rate: 288,000 samples
  // at 48,000 Hz stereo are 3.0 seconds.
  const double fed_seconds = double(pcm.size()) / feed.channels / feed.rate;

  stt::v1::StartRecordingResponse started;
  ASSERT_TRUE(start(std::string(feed.device), &started).ok());
  EXPECT_TRUE(started.success());
  EXPECT_EQ(started.message(), "Recording started");
  EXPECT_EQ(status(), stt::v1::ENGINE_STATUS_RECORDING);

  // The rate identifies the source: 16000 belongs to the Desk Microphone and any other value to
  // the headset. A third feed would need its own branch here.
  PulseDaemon::write(feed.rate == 16000 ? mic16_ : mic48_, pcm);
  // Written samples still have to travel through the sound server to the engine, and stopping at
  // once could cut off the end of the speech.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  stt::v1::StopRecordingResponse stopped;
  grpc::Status s = stop(&stopped);
  ASSERT_TRUE(s.ok()) << s.error_message();
  EXPECT_GT(stopped.duration_seconds(), 1.5);
  // At least one second of what was fed must be missing from the result, which shows that silence
  // was left out of the recording.
  EXPECT_LT(stopped.duration_seconds(), fed_seconds - 1.0);
  EXPECT_FALSE(stopped.text().empty()) << "the test model turns any loud speech into some tokens\n"
                                    << server_->process().stderr_text();
  EXPECT_EQ(status(), stt::v1::ENGINE_STATUS_READY);
  // The transcript stays out of info-level logs.
  EXPECT_TRUE(server_->process().wait_for_stderr(
      " characters\n"));  // "Transcription completed in <time>: <n> characters"
  EXPECT_EQ(server_->process().stderr_text().find("\"" + stopped.text() + "\""), std::string::npos);
}

// The rate becomes the suffix of the test name, so two feeds with the same rate would collide.
INSTANTIATE_TEST_SUITE_P(Devices, RecordingRpcFeeds,
                         ::testing::Values(Feed{"Desk Microphone", 16000, 1}, Feed{"USB Headset 48k", 48000, 2}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST_F(RecordingRpc, RefusesWhatCannotBeRecorded) {
  stt::v1::StartRecordingResponse started;
  grpc::Status unknown = start(std::string("Nonexistent Mic"), &started);
  EXPECT_EQ(unknown.error_code(), grpc::StatusCode::INTERNAL);
  EXPECT_EQ(unknown.error_message(), "Failed to open recorder: No input device named \"Nonexistent Mic\"");

  stt::v1::StopRecordingResponse stopped;
  grpc::Status none = stop(&stopped);
  EXPECT_EQ(none.error_code(), grpc::StatusCode::FAILED_PRECONDITION);
  EXPECT_EQ(none.error_message(), "Not recording");

  // A second start is not an RPC error: the call returns OK with success false, and the first
  // recording goes on until it is cancelled.
  ASSERT_TRUE(start(std::nullopt, &started).ok());
  EXPECT_TRUE(started.success());
  ASSERT_TRUE(start(std::nullopt, &started).ok());
  EXPECT_FALSE(started.success());
  EXPECT_EQ(started.message(), "Already recording");

  stt::v1::CancelRecordingResponse cancelled;
  ASSERT_TRUE(server_->stub().CancelRecording(context().get(), {}, &cancelled).ok());
  EXPECT_TRUE(cancelled.success());
  EXPECT_EQ(status(), stt::v1::ENGINE_STATUS_READY);
}

TEST_F(RecordingRpc, UnpluggedMicrophoneStillStops) {
  stt::v1::StartRecordingResponse started;
  ASSERT_TRUE(start(std::string("USB Headset 48k"), &started).ok());
  ASSERT_TRUE(started.success());
  pa_->remove(mic48_);
  // The stop is sent only after the engine has noticed the loss, so it meets a recording whose
  // stream has already failed.
  EXPECT_TRUE(server_->process().wait_for_stderr(
      "Stream error: The requested device is no longer available. For example, it has been unplugged."));
  stt::v1::StopRecordingResponse stopped;
  grpc::Status s = stop(&stopped);
  ASSERT_TRUE(s.ok()) << s.error_message();
  // Nothing was written to the source, so the stop succeeds with no text and a duration of zero.
  EXPECT_EQ(stopped.text(), "");
  EXPECT_EQ(stopped.duration_seconds(), 0.0);
}

}  // namespace
}  // namespace parlet::testing
