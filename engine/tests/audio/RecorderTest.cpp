// Device list, device choice, stream configuration, sample conversion and the capture thread's life, over a
// scripted audio system.
#include "FakeCaptureBackend.h"
#include "audio/recorder/Capture.h"
#include "audio/recorder/InputConversion.h"
#include "audio/recorder/InputDevices.h"
#include "log/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace parlet::audio::recorder {
namespace {

using testing::FakeCaptureBackend;
using testing::FakeDevice;

// The range spans 8000 to 48000 Hz on one channel, so 16000 is only one of the rates it offers.
const ConfigRange kMono16k{1, 8000, 48000, SampleFormat::F32};

// Each entry covers one case by its id: 11 has no input ranges, 12 has no readable name, 13 cannot
// run at 16000 Hz, 14 fails when its configurations are read, and 15 repeats the name of 10. Tests
// also index devices_list by position, where entry 0 is id 10 and entry 2 is id 12, so reordering
// the entries breaks them.
std::shared_ptr<FakeCaptureBackend> machine() {
  auto b = std::make_shared<FakeCaptureBackend>();
  b->devices_list = {
      {10, "Built-in Microphone", {kMono16k}},
      {11, "Speakers", {}},  // output only
      {12, std::nullopt, {kMono16k}},
      {13, "USB Mic", {{2, 44100, 48000, SampleFormat::I16}}, false, {48000, 2, SampleFormat::I16}},
      {14, "Broken", {}, true},
      {15, "Built-in Microphone", {kMono16k}},
  };
  b->default_device = 10;
  return b;
}

TEST(InputDevices, ListsInputsInOrderAndMarksEveryDefaultNamesake) {
  auto b = machine();
  auto list = list_input_devices(*b);
  ASSERT_TRUE(list);
  // Of six devices, 10, 12, 13 and 15 remain: 11 offers no input and 14 cannot be queried.
  ASSERT_EQ(list->size(), 4u);
  EXPECT_EQ((*list)[0].name, "Built-in Microphone");
  EXPECT_TRUE((*list)[0].is_default);
  EXPECT_EQ((*list)[1].name, "Unknown");
  EXPECT_EQ((*list)[2].name, "USB Mic");
  EXPECT_FALSE((*list)[2].is_default);
  // This is id 15, not the default id 10; the mark is decided by name, so both namesakes carry it.
  EXPECT_TRUE((*list)[3].is_default);
}

TEST(InputDevices, UnreadableDefaultMarksNothingAndFailedListIsAnError) {
  auto b = machine();
  // Device 12 is still listed, as "Unknown", but that substitute name must not count as a match
  // with the default.
  b->default_device = 12;  // its name cannot be read
  auto list = list_input_devices(*b);
  ASSERT_TRUE(list);
  for (auto& d : *list) EXPECT_FALSE(d.is_default);
  b->list_fails = true;
  auto failed = list_input_devices(*b);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "A backend-specific error has occurred: -50");
}

TEST(InputDevices, FindsByExactNameAndRefusesUnknownNames) {
  auto b = machine();
  EXPECT_EQ(*find_input_device(*b, std::string("USB Mic")), 13u);
  EXPECT_EQ(*find_input_device(*b, std::string("Built-in Microphone")), 10u);  // the first of two
  EXPECT_EQ(*find_input_device(*b, std::nullopt), 10u);
  // Matching is case-sensitive, so "usb mic" does not find "USB Mic".
  auto unknown = find_input_device(*b, std::string("usb mic"));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "No input device named \"usb mic\"");
  // A list that cannot be read falls back to the default device rather than refusing the named one.
  b->list_fails = true;
  EXPECT_EQ(*find_input_device(*b, std::string("USB Mic")), 10u);
  // With the list still failing and no default left, the fallback has nothing to return, whether
  // or not a name was given.
  b->default_device.reset();
  EXPECT_EQ(find_input_device(*b, std::string("USB Mic")).error(), "No input device found");
  EXPECT_EQ(find_input_device(*b, std::nullopt).error(), "No input device found");
}

TEST(StreamConfigChoice, Prefers16kInTheBestFormatElseTheDefault) {
  auto b = machine();
  // The F32 range starts at 44100 and so cannot supply 16000 Hz, which rules it out despite its
  // format. Of the three ranges that include 16000, I16 beats I32 although I32 comes first, and
  // the tie between the I16 ranges goes to the earlier one.
  b->devices_list[0].ranges = {{2, 8000, 48000, SampleFormat::I32}, {1, 16000, 16000, SampleFormat::I16},
                               {4, 8000, 16000, SampleFormat::I16}, {2, 44100, 48000, SampleFormat::F32}};
  auto c = choose_stream_config(*b, 10);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->rate, 16000u);
  EXPECT_EQ(c->channels, 1);  // first of the two I16 ranges
  EXPECT_EQ(c->format, SampleFormat::I16);

  // The only range of device 13 starts at 44100, so its default configuration of 48000 Hz stereo
  // is used.
  auto usb = choose_stream_config(*b, 13);
  EXPECT_EQ(usb->rate, 48000u);
  EXPECT_EQ(usb->channels, 2);
  EXPECT_EQ(choose_stream_config(*b, 14).error().rfind("failed to fetch preferred config", 0), 0u);
}

TEST(InputConversion, DownmixesEachFormatToMonoFloat) {
  // The same buffer serves every conversion, so to_mono must replace its contents rather than
  // append to them.
  std::vector<float> out;
  // Frames are averaged, then divided by 32768: (1000 + 3000) / 2 = 2000 gives 0.06103515625, and
  // (-32768 + 32767) / 2 = -0.5 gives -0.0000152587890625. The average must keep its fraction, or
  // the second frame would become 0 or a whole step.
  std::vector<int16_t> i16{1000, 3000, -32768, 32767, 5};  // trailing incomplete frame dropped
  to_mono(SampleFormat::I16, i16.data(), i16.size(), 2, out);
  EXPECT_EQ(out, (std::vector<float>{0.06103515625f, -0.0000152587890625f}));

  // Unsigned samples are centred on 128: (0 - 128) / 128 = -1 and (255 - 128) / 128 = 127/128.
  std::vector<uint8_t> u8{0, 128, 255};
  to_mono(SampleFormat::U8, u8.data(), u8.size(), 1, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.0f, 127.0f / 128.0f}));

  std::vector<int8_t> i8{-128, 64};
  to_mono(SampleFormat::I8, i8.data(), i8.size(), 1, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));

  // The divisor is 2^31, so 2^30 becomes 0.5.
  std::vector<int32_t> i32{INT32_MIN, 1 << 30};
  to_mono(SampleFormat::I32, i32.data(), i32.size(), 1, out);
  EXPECT_EQ(out, (std::vector<float>{-1.0f, 0.5f}));

  std::vector<float> f32{0.25f, 0.75f, 1.0f, 0.0f};
  to_mono(SampleFormat::F32, f32.data(), f32.size(), 2, out);
  EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f}));

  EXPECT_FALSE(to_mono(SampleFormat::F64, f32.data(), 0, 1, out));
}

// Drives the capture thread until `pred` holds or a second passes.
template <class Pred>
bool eventually(Pred pred) {
  // The predicate is evaluated once more after the loop, even when it has just held, so it must be
  // repeatable.
  for (int i = 0; i < 200 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pred();
}

// Keeps every frame; counts resets so a test knows when Start has been handled.
class KeepAll final : public vad::VoiceActivityDetector {
 public:
  // Every frame counts as speech, so no audio is trimmed and the recorded length can be checked
  // against the delivered length.
  vad::VadResult<vad::FrameResult> push_frame(std::span<const float> f) override {
    return vad::FrameResult::speech_with(f);
  }
  vad::VadResult<bool> is_voice_segment(std::span<const float>) override { return true; }
  // The test polls this count while the capture thread runs, hence the atomic.
  void reset() override { ++resets; }
  std::atomic<int> resets{0};
};

TEST(CaptureThread, RecordsWhatTheDeviceDeliversResampled) {
  auto b = machine();
  auto shared = std::make_shared<SharedDetector>();
  auto keep = std::make_unique<KeepAll>();
  // The raw pointer is taken before ownership moves away; it stays valid because the test itself
  // holds `shared`.
  auto* keep_all = keep.get();
  shared->detector = std::move(keep);
  auto handles = start_capture(b, 13, shared);
  ASSERT_TRUE(handles) << handles.error();
  // The stream is opened on another thread, so `open` is read under the backend's mutex until it
  // has started.
  ASSERT_TRUE(eventually([&] { std::lock_guard l(b->mutex); return b->open && b->open->started; }));
  EXPECT_EQ(b->open->config.rate, 48000u);
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));
  // Sending Start only queues it. Audio delivered before it is handled could arrive while
  // recording is still off.
  ASSERT_TRUE(eventually([&] { return keep_all->resets.load() == 1; }));
  // 48000 stereo frames at 48000 Hz become about 16000 mono samples at 16000 Hz, and 16384 / 32768
  // = 0.5. The length may differ by 480 samples, or 30 ms, and the level is read at sample 8000,
  // far from either end.
  b->deliver(std::vector<int16_t>(48000 * 2, 16384));  // one second of stereo at half scale
  auto audio = request_stop(handles->commands);
  ASSERT_TRUE(audio) << audio.error();
  EXPECT_NEAR(double(audio->samples.size()), 16000.0, 480.0);
  EXPECT_NEAR(audio->samples[8000], 0.5f, 0.01f);
  join_capture_thread(*handles);
  EXPECT_FALSE(b->open.has_value());  // the stream is closed
  join_capture_thread(*handles);      // nothing left to do
}

TEST(CaptureThread, ADeviceThatCannotOpenIsReportedAtStart) {
  auto b = machine();
  b->devices_list[0].fails_to_open = true;
  auto handles = start_capture(b, 10, nullptr);
  ASSERT_FALSE(handles);
  EXPECT_EQ(handles.error(), "device busy");

  // Both the range and the default are F64, so neither way of choosing a configuration yields a
  // format that can be converted.
  b->devices_list[2].default_config = {48000, 2, SampleFormat::F64};
  b->devices_list[2].ranges = {{2, 44100, 48000, SampleFormat::F64}};
  EXPECT_EQ(start_capture(b, 12, nullptr).error(), "unsupported sample format");
}

TEST(CaptureThread, UnpluggedDeviceStillAnswersStopAndLogsTheLoss) {
  std::vector<std::string> lines;
  std::mutex lines_mutex;
  // The sink may be called from the capture thread, so `lines` has its own mutex. The error filter
  // keeps lesser messages out of the count below.
  quillon::log::configure({quillon::log::Filter::parse("error"), false, [&](std::string_view l) {
                             std::lock_guard lock(lines_mutex);
                             lines.emplace_back(l);
                           }});
  auto b = machine();
  auto handles = start_capture(b, 10, nullptr);
  ASSERT_TRUE(handles);
  ASSERT_TRUE(handles->commands.send(CaptureCommand::start()));
  b->unplug();
  auto audio = request_stop(handles->commands);
  ASSERT_TRUE(audio);
  EXPECT_TRUE(audio->samples.empty());
  join_capture_thread(*handles);
  // The sink refers to locals of this test, so it is replaced before they go out of scope; joining
  // first ensures the capture thread has finished logging.
  quillon::log::configure({});
  std::lock_guard lock(lines_mutex);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(std::string("Stream error: ") + kDeviceGoneMessage), std::string::npos);
}

TEST(CaptureThread, StopAfterTheThreadEndedReportsTheClosedQueue) {
  // Moving the receiver into a block-scoped variable destroys it at the closing brace.
  // request_stop must then return the send error instead of waiting for a reply nobody will give.
  auto [tx, rx] = make_channel<CaptureCommand>();
  { auto gone = std::move(rx); }
  EXPECT_EQ(request_stop(tx).error(), "sending on a closed channel");
}

}  // namespace
}  // namespace parlet::audio::recorder
