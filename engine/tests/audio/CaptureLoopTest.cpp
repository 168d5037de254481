// The capture loop with scripted detectors and blocks: what a recording keeps, where speech runs end, and how
// Start and Stop bound a recording.
#include "audio/recorder/CaptureLoop.h"

#include <gtest/gtest.h>

#include <vector>

namespace parlet::audio::recorder {
namespace {

// Speech when a frame's first sample is above 0.5; fails on frames whose first sample is negative.
class MarkerDetector final : public vad::VoiceActivityDetector {
 public:
  vad::VadResult<vad::FrameResult> push_frame(std::span<const float> frame) override {
    ++pushes;
    if (frame[0] < 0) return quillon::unexpected(vad::VadError{"scripted failure"});
    if (frame[0] > 0.5f) return vad::FrameResult::speech_with(frame);
    return vad::FrameResult::no_speech();
  }
  vad::VadResult<bool> is_voice_segment(std::span<const float> frame) override { return frame[0] > 0.5f; }
  void reset() override { ++resets; }
  int pushes = 0;
  int resets = 0;
};

struct Fixture {
  std::shared_ptr<SharedDetector> shared = std::make_shared<SharedDetector>();
  MarkerDetector* detector = nullptr;
  std::unique_ptr<CaptureLoop> loop;
  std::pair<Sender<Block>, Receiver<Block>> samples = make_channel<Block>();

  explicit Fixture(uint32_t rate = 16000, bool with_detector = true) {
    auto d = std::make_unique<MarkerDetector>();
    detector = d.get();
    shared->detector = std::move(d);
    std::string error;
    loop = std::make_unique<CaptureLoop>(resampler::AudioResampler::create(rate, &error),
                                         with_detector ? shared : nullptr);
  }
  void start() { loop->handle(CaptureCommand::start(), samples.second); }
  CapturedAudio stop() {
    auto [tx, rx] = make_channel<CapturedAudio>();
    loop->handle(CaptureCommand::stop(std::move(tx)), samples.second);
    auto got = rx.try_recv();
    EXPECT_TRUE(got.has_value());
    return got ? std::move(*got) : CapturedAudio{};
  }
};

Block frames(std::initializer_list<float> markers) {
  Block b;
  for (float m : markers) b.insert(b.end(), CaptureLoop::kFrame, m);
  return b;
}

TEST(CaptureLoop, KeepsSpeechAndMarksTheEndOfEachRun) {
  Fixture f;
  f.start();
  f.loop->on_block(frames({0.9f, 0.9f, 0.1f, 0.9f, 0.1f, 0.1f, 0.9f}));
  CapturedAudio a = f.stop();
  EXPECT_EQ(a.samples.size(), 4 * CaptureLoop::kFrame);
  // Two runs ended; the last run is still open and gets no boundary.
  EXPECT_EQ(a.boundaries, (std::vector<size_t>{2 * 480, 3 * 480}));
}

TEST(CaptureLoop, IgnoresAudioWhileNotRecording) {
  Fixture f;
  f.loop->on_block(frames({0.9f, 0.9f}));
  EXPECT_EQ(f.detector->pushes, 0);
  f.start();
  EXPECT_EQ(f.detector->resets, 1);
  f.loop->on_block(frames({0.9f}));
  EXPECT_EQ(f.stop().samples.size(), 480u);
  f.loop->on_block(frames({0.9f}));
  EXPECT_EQ(f.detector->pushes, 1);
}

TEST(CaptureLoop, StopPadsTheLastPartialFrameWithZeros) {
  Fixture f;
  f.start();
  f.loop->on_block(Block(220, 0.9f));
  CapturedAudio a = f.stop();
  ASSERT_EQ(a.samples.size(), 480u);
  EXPECT_EQ(a.samples[219], 0.9f);
  EXPECT_EQ(a.samples[220], 0.0f);
}

TEST(CaptureLoop, StopTakesBlocksStillWaitingInTheQueue) {
  Fixture f;
  f.start();
  f.samples.first.send(frames({0.9f, 0.9f}));
  EXPECT_EQ(f.stop().samples.size(), 960u);
}

TEST(CaptureLoop, DetectorFailureKeepsTheFrameAsSpeech) {
  Fixture f;
  f.start();
  f.loop->on_block(frames({-1.0f, 0.1f}));
  CapturedAudio a = f.stop();
  EXPECT_EQ(a.samples.size(), 480u);
  EXPECT_EQ(a.boundaries, (std::vector<size_t>{480}));
}

TEST(CaptureLoop, WithoutDetectorEveryFrameIsSpeech) {
  Fixture f(16000, false);
  f.start();
  f.loop->on_block(frames({0.1f, 0.1f}));
  EXPECT_EQ(f.stop().samples.size(), 960u);
}

// A new recording starts from nothing: a partial frame or resampler input left from before Start is discarded.
TEST(CaptureLoop, StartDiscardsWhatCameBefore) {
  for (uint32_t rate : {16000u, 48000u}) {
    Fixture f(rate);
    f.loop->on_block(Block(rate == 16000 ? 300 : 1000, 0.9f));
    f.start();
    f.loop->on_block(Block(rate == 16000 ? 480 : 1440, 0.2f));
    CapturedAudio a = f.stop();
    for (float s : a.samples) ASSERT_LT(s, 0.5f) << "rate " << rate;
  }
}

TEST(CaptureLoop, ResampledRecordingKeepsItsEnd) {
  Fixture f(48000, false);
  f.start();
  f.loop->on_block(Block(48000, 0.25f));  // one second
  CapturedAudio a = f.stop();
  // 16000 samples of audio, rounded up to whole frames by the zero padding of the last one.
  EXPECT_EQ(a.samples.size(), 16320u);
  EXPECT_NEAR(a.samples[15990], 0.25f, 0.01f);
}

TEST(CaptureLoop, RunAnswersStopAndShutdownWithoutAnyAudio) {
  Fixture f;
  auto [ctx, crx] = make_channel<CaptureCommand>();
  std::thread t([&] { f.loop->run(f.samples.second, crx); });
  ctx.send(CaptureCommand::start());
  auto [rtx, rrx] = make_channel<CapturedAudio>();
  ctx.send(CaptureCommand::stop(std::move(rtx)));
  EXPECT_TRUE(rrx.recv().has_value());
  ctx.send(CaptureCommand::shutdown());
  t.join();
}

// The device may deliver its first blocks before the loop has seen the Start that was sent right after the
// stream opened; those blocks belong to the recording.
TEST(CaptureLoop, RunKeepsBlocksThatArriveBeforeItSeesStart) {
  Fixture f;
  auto [ctx, crx] = make_channel<CaptureCommand>();
  f.samples.first.send(frames({0.9f, 0.9f}));
  ctx.send(CaptureCommand::start());
  f.samples.first.send(frames({0.9f}));
  auto [rtx, rrx] = make_channel<CapturedAudio>();
  ctx.send(CaptureCommand::stop(std::move(rtx)));
  std::thread t([&] { f.loop->run(f.samples.second, crx); });
  auto got = rrx.recv();
  ctx.send(CaptureCommand::shutdown());
  t.join();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->samples.size(), 3 * CaptureLoop::kFrame);
}

}  // namespace
}  // namespace parlet::audio::recorder
