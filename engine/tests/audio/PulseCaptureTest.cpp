// Engine-side capture against a real PulseAudio daemon: devices are listed by description, and speech fed into a
// pipe source at 16 kHz mono or 48 kHz stereo comes back as 16 kHz speech with silence left out.
#include "PulseDaemon.h"
#include "audio/recorder/Capture.h"
#include "audio/recorder/InputDevices.h"
#include "audio/recorder/PulseCaptureBackend.h"
#include "vad/SileroVad.h"
#include "vad/SmoothedVad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace parlet::audio::recorder {
namespace {

using sorvane::testkit::PulseDaemon;

class PulseCapture : public ::testing::Test {
 protected:
  void SetUp() override {
    pa_ = std::make_unique<PulseDaemon>();
    s16_ = pa_->add_pipe_source("mic16", "Desk Microphone", 16000, 1);
    s48_ = pa_->add_pipe_source("mic48", "USB Headset 48k", 48000, 2);
    pa_->set_default_source("mic16");
    backend_ = std::make_shared<PulseCaptureBackend>();
  }

  std::shared_ptr<SharedDetector> silero() {
    auto inner = vad::SileroVad::create(SILERO_VAD_V4_MODEL, 0.3f);
    EXPECT_TRUE(inner) << inner.error().message;
    auto shared = std::make_shared<SharedDetector>();
    shared->detector = std::make_unique<vad::SmoothedVad>(std::move(*inner), 15, 15, 2);
    return shared;
  }

  std::unique_ptr<PulseDaemon> pa_;
  PulseDaemon::PipeSource s16_, s48_;
  std::shared_ptr<PulseCaptureBackend> backend_;
};

TEST_F(PulseCapture, ListsSourcesByDescriptionWithoutMonitors) {
  auto list = list_input_devices(*backend_);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (auto& d : *list) names.push_back(d.name + (d.is_default ? " (default)" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"Desk Microphone (default)", "USB Headset 48k"}));

  auto found = find_input_device(*backend_, std::string("USB Headset 48k"));
  ASSERT_TRUE(found);
  EXPECT_EQ(choose_stream_config(*backend_, *found)->rate, 48000u);
  EXPECT_FALSE(find_input_device(*backend_, std::string("Nonexistent Mic")));
}

struct Feed {
  const char* device;
  int rate;
  int channels;
};

class PulseCaptureFeeds : public PulseCapture, public ::testing::WithParamInterface<Feed> {};

TEST_P(PulseCaptureFeeds, RecordsTheSpeechAndLeavesSilenceOut) {
  const Feed feed = GetParam();
  auto pcm = sorvane::testkit::spoken(pa_->dir(), "the quick brown fox jumps over the lazy dog", feed.rate,
                                     feed.channels, 1.0);
  ASSERT_FALSE(pcm.empty()) << "espeak-ng or sox failed";
  const double fed_seconds = double(pcm.size()) / feed.channels / feed.rate;

  auto device = find_input_device(*backend_, std::string(feed.device));
  ASSERT_TRUE(device) << device.error();
  auto handles = start_capture(backend_, *device, silero());
  ASSERT_TRUE(handles) << handles.error();
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto& source = std::string(feed.device) == "Desk Microphone" ? s16_ : s48_;
  PulseDaemon::write(source, pcm);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // let the server hand the audio over
  auto audio = request_stop(handles->commands);
  join_capture_thread(*handles);
  ASSERT_TRUE(audio) << audio.error();

  const double kept = double(audio->samples.size()) / 16000.0;
  // The speech itself (about 2.5 s) with lead-in and hang-over, but not the two seconds of padding.
  EXPECT_GT(kept, 1.5) << "fed " << fed_seconds << " s";
  EXPECT_LT(kept, fed_seconds - 1.0) << "fed " << fed_seconds << " s";
  double energy = 0;
  for (float s : audio->samples) energy += double(s) * s;
  EXPECT_GT(std::sqrt(energy / double(audio->samples.size())), 0.02);
  EXPECT_FALSE(audio->boundaries.empty());  // the utterance ended inside the trailing silence
}

INSTANTIATE_TEST_SUITE_P(Devices, PulseCaptureFeeds,
                         ::testing::Values(Feed{"Desk Microphone", 16000, 1}, Feed{"USB Headset 48k", 48000, 2}),
                         [](const auto& info) { return std::to_string(info.param.rate); });

TEST_F(PulseCapture, UnpluggingTheSourceEndsDeliveryButStopStillAnswers) {
  auto handles = start_capture(backend_, *find_input_device(*backend_, std::string("USB Headset 48k")), nullptr);
  ASSERT_TRUE(handles) << handles.error();
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));
  pa_->remove(s48_);
  auto audio = request_stop(handles->commands);
  EXPECT_TRUE(audio);
  join_capture_thread(*handles);
  auto list = list_input_devices(*backend_);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 1u);
}

}  // namespace
}  // namespace parlet::audio::recorder
