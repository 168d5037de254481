// Engine-side capture against a real PulseAudio daemon: devices are listed by description, and speech fed into a
// pipe source at 16 kHz mono or 48 kHz stereo comes back as 16 kHz speech with silence left out; so does speech
// from sources in other sample formats and rates, and a server restart while listing and recording.
#include "PulseDaemon.h"
#include "audio/recorder/Capture.h"
#include "audio/recorder/InputDevices.h"
#include "audio/recorder/PulseCaptureBackend.h"
#include "vad/SileroVad.h"
#include "vad/SmoothedVad.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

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

// The same speech from sources in sample formats the engine never reads itself: the server converts them to float.
struct FormatFeed {
  const char* format;  // PulseAudio's name
  int rate;
  int channels;
  size_t width;   // bytes per sample
  bool remapped;  // heard through a pipe source in s16le, then converted by a source of this format
};

// Writes s16 samples in `f`'s format, as a microphone with that format would deliver them.
std::vector<char> encode(const std::vector<int16_t>& pcm, const FormatFeed& f) {
  std::vector<char> out(pcm.size() * f.width);
  for (size_t i = 0; i < pcm.size(); ++i) {
    char* p = out.data() + i * f.width;
    const std::string fmt = f.format;
    if (fmt == "s16le") {
      std::memcpy(p, &pcm[i], 2);
    } else if (fmt == "u8") {
      p[0] = static_cast<char>(static_cast<uint8_t>((pcm[i] >> 8) + 128));
    } else {
      // s24le: 3 bytes; s24-32le: 24 bits in the low bytes of 32; s32le: 32 bits. Little-endian throughout.
      int32_t v = fmt == "s32le" ? int32_t(pcm[i]) * 65536 : int32_t(pcm[i]) * 256;
      uint32_t u = static_cast<uint32_t>(v);
      if (fmt == "s24-32le" && v < 0) u |= 0xFF000000u;
      for (size_t b = 0; b < f.width; ++b) p[b] = static_cast<char>((u >> (8 * b)) & 0xFF);
    }
  }
  return out;
}

class PulseCaptureFormats : public ::testing::TestWithParam<FormatFeed> {};

TEST_P(PulseCaptureFormats, EverySourceFormatIsRecordedAsSpeech) {
  const FormatFeed f = GetParam();
  PulseDaemon pa;
  const FormatFeed fed = f.remapped ? FormatFeed{"s16le", f.rate, f.channels, 2, false} : f;
  auto source = pa.add_pipe_source("pipe", f.remapped ? "Pipe" : "Odd Microphone", f.rate, f.channels, fed.format);
  if (f.remapped) pa.add_remapped_source("pipe", "mic", "Odd Microphone", f.format, f.rate, f.channels);
  pa.set_default_source(f.remapped ? "mic" : "pipe");  // the default device, as most users record from
  auto backend = std::make_shared<PulseCaptureBackend>();
  auto pcm = sorvane::testkit::spoken(pa.dir(), "the quick brown fox jumps over the lazy dog", f.rate, f.channels,
                                     0.6);
  ASSERT_FALSE(pcm.empty()) << "espeak-ng or sox failed";

  auto device = find_input_device(*backend, std::string("Odd Microphone"));
  ASSERT_TRUE(device) << device.error();
  EXPECT_EQ(*device, *backend->default_input_device());
  auto config = choose_stream_config(*backend, *device);
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->format, SampleFormat::F32);
  EXPECT_EQ(config->rate, uint32_t(f.rate));

  auto inner = vad::SileroVad::create(SILERO_VAD_V4_MODEL, 0.3f);
  ASSERT_TRUE(inner) << inner.error().message;
  auto detector = std::make_shared<SharedDetector>();
  detector->detector = std::make_unique<vad::SmoothedVad>(std::move(*inner), 15, 15, 2);
  auto handles = start_capture(backend, *device, detector);
  ASSERT_TRUE(handles) << handles.error();
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto bytes = encode(pcm, fed);
  PulseDaemon::write_bytes(source, bytes.data(), bytes.size());
  std::this_thread::sleep_for(std::chrono::milliseconds(800));  // let the server hand the audio over
  auto audio = request_stop(handles->commands);
  join_capture_thread(*handles);
  ASSERT_TRUE(audio) << audio.error();

  const double kept = double(audio->samples.size()) / 16000.0;
  EXPECT_GT(kept, 1.5);
  double energy = 0;
  for (float s : audio->samples) energy += double(s) * s;
  EXPECT_GT(std::sqrt(energy / double(std::max<size_t>(1, audio->samples.size()))), 0.02);
  EXPECT_FALSE(audio->boundaries.empty());
}

INSTANTIATE_TEST_SUITE_P(Formats, PulseCaptureFormats,
                         ::testing::Values(FormatFeed{"s24le", 16000, 1, 3, true}, FormatFeed{"s24le", 48000, 2, 3, true},
                                           FormatFeed{"s32le", 44100, 1, 4, false},
                                           FormatFeed{"s24-32le", 48000, 2, 4, false},
                                           FormatFeed{"u8", 22050, 1, 1, false}),
                         [](const auto& info) {
                           std::string name = info.param.format;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name + "_" + std::to_string(info.param.rate) + "_" +
                                  std::to_string(info.param.channels);
                         });

// A sound-server restart while one thread lists devices and another records: nothing uses freed handles, the
// recording ends as a lost device and still answers, and afterwards listing and recording work on the new server.
TEST_F(PulseCapture, ServerRestartWhileListingAndRecording) {
  auto handles = start_capture(backend_, *find_input_device(*backend_, std::string("USB Headset 48k")), nullptr);
  ASSERT_TRUE(handles) << handles.error();
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));

  std::atomic<bool> done{false};
  std::atomic<int> listed{0};
  std::thread lister([&] {
    while (!done) {
      (void)list_input_devices(*backend_);  // fails while the server is away; must never crash
      ++listed;
    }
  });
  while (listed < 3) std::this_thread::yield();
  pa_->restart();
  const int after_restart = listed;
  while (listed < after_restart + 3) std::this_thread::yield();
  done = true;
  lister.join();

  auto audio = request_stop(handles->commands);
  EXPECT_TRUE(audio);
  join_capture_thread(*handles);

  auto mic = pa_->add_pipe_source("mic2", "New Microphone", 16000, 1);
  auto list = list_input_devices(*backend_);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].name, "New Microphone");
  auto again = start_capture(backend_, (*list)[0].device, nullptr);
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(again->commands.send(CaptureCommand::start()));
  EXPECT_TRUE(request_stop(again->commands));
  join_capture_thread(*again);
}

}  // namespace
}  // namespace parlet::audio::recorder
