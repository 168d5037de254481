// The longer capture runs against a private PulseAudio daemon: speech through the whole chain, and a source that
// never delivers.
#include "audio/AudioCaptureServiceAccess.h"
#include "src/audio/AudioCaptureService.h"

#include "PulseFixture.h"
#include "QtPrinters.h"
#include "platform/QtScheduler.h"
#include "platform/fake/FakeSystemLog.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstring>
#include <fstream>

namespace sorvane::audio {
namespace {

using platform::LogLevel;
using test::waitFor;
using ::testing::Contains;
using ::testing::ElementsAre;

using Collected = test::PulseFixture::Collected;

// Connects the real capture service to a private daemon and records what it reports. Captures made
// here use the fixture's source, devices, scheduler and log, so each has to be destroyed before
// the fixture; the tests hold them as locals.
class PulseCaptureSlowTest : public test::PulseFixture {
 public:
  std::unique_ptr<AudioCaptureService> makeCapture() {
    auto capture = std::make_unique<AudioCaptureService>(source, devices, scheduler, log);
    capture->setOnUnexpectedStop([this] { ++unexpectedStops; });
    // Records each switch of the preparing state in order, so that a missing or repeated one
    // shows.
    capture->setOnPreparingChange([this](bool on) { preparing.push_back(on); });
    return capture;
  }
  platform::PulseAudioDevices devices{pulse};
  platform::PulseAudioSource source{pulse};
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  int unexpectedStops = 0;
  std::vector<bool> preparing;
};

// sox's own conversion of interleaved 48 kHz stereo s16 to 16 kHz mono float.
std::vector<float> soxTo16k(const std::string& dir, const std::vector<int16_t>& stereo48) {
  const std::string in = dir + "/in48.raw", out = dir + "/out16.raw";
  {
    // The inner scope closes the file, so everything is on disk before sox reads it.
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(stereo48.data()), static_cast<std::streamsize>(stereo48.size() * 2));
  }
  int status = 0;
  testkit::run_command("sox -t raw -r 48000 -e signed -b 16 -c 2 " + in + " -t raw -r 16000 -e float -b 32 -c 1 " +
                           out + " 2>&1",
                       &status);
  // An empty result stands for a failed conversion, and the caller's size check then stops the
  // test.
  if (status != 0) return {};
  std::ifstream f(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

TEST_F(PulseCaptureSlowTest, SpeechAtFortyEightKilohertzStereoMatchesSoxConversion) {
  auto speech48 = pa.add_pipe_source("speech48", "Speech 48k", 48000, 2);
  pa.add_pipe_source("other", "Other Mic", 16000, 1);
  // Another microphone is the default, so speech can only arrive if the selected uid decides which
  // source is opened.
  pa.set_default_source("other");
  Collected got;  // outlives the capture, whose audio thread fills it
  auto capture = makeCapture();
  capture->setSelectedDeviceUID(QStringLiteral("speech48"));
  capture->setOnAudioSamples([&](const std::vector<float>& s) { got.add(s); });
  ASSERT_TRUE(capture->start());
  EXPECT_FALSE(AudioCaptureServiceAccess::isFollowingDefault(*capture));

  auto speech = testkit::spoken(pa.dir(), "the quick brown fox jumps over the lazy dog", 48000, 2, 0.3);
  ASSERT_FALSE(speech.empty()) << "espeak-ng or sox failed";
  // The samples are interleaved stereo, two to a frame.
  const size_t frames = speech.size() / 2;
  // Trailing silence lets the last batches through the drain's 0.1 s minimum.
  std::vector<int16_t> padded = speech;
  // Adds 48000 values, which are 24000 stereo frames or 0.5 s of silence, well over the 0.1 s a
  // drain waits for.
  padded.resize(padded.size() + 48000 * 2 / 2, 0);
  writeAsync(speech48, padded);
  // 48000 / 16000 = 3, so three input frames become one output sample.
  const size_t expected = frames / 3;
  ASSERT_TRUE(waitFor([&] { return got.size() >= expected; }, 20000)) << got.size() << " of " << expected;
  // The writers have to finish before the capture is stopped and the results are compared.
  joinWriters();
  capture->stop();

  auto reference = soxTo16k(pa.dir(), speech);
  // The reference may be up to nine samples shorter than the plain division by three gives.
  ASSERT_GT(reference.size(), expected - 10);
  auto captured = got.copy();
  // Cuts the trailing silence but leaves 400 extra samples, 25 ms at 16 kHz, so the lag search
  // below can shift the speech by the capture's delay.
  captured.resize(std::min(captured.size(), reference.size() + 400));
  const double correlation = test::bestCorrelation(reference, captured, 400);
  EXPECT_GE(correlation, 0.98);
  RecordProperty("correlation", std::to_string(correlation));
  EXPECT_EQ(unexpectedStops, 0);
}

TEST_F(PulseCaptureSlowTest, SilentSourcePreparesThenHandsOverAfterFourSeconds) {
  pa.add_pipe_source("mute", "Silent Mic", 16000, 1);  // nobody writes: no audio at all
  pa.set_default_source("mute");
  auto capture = makeCapture();
  ASSERT_TRUE(capture->start());
  // The indicator has to come on well before the hand-over at 4 s, hence the shorter wait.
  ASSERT_TRUE(waitFor([&] { return !preparing.empty(); }, 2000));
  EXPECT_THAT(preparing, ElementsAre(true));
  ASSERT_TRUE(waitFor([&] { return unexpectedStops > 0; }, 8000));
  EXPECT_EQ(unexpectedStops, 1);
  // Handing over also ends the preparing state, or the indicator would stay on for a capture that
  // has stopped.
  EXPECT_THAT(preparing, ElementsAre(true, false));
  EXPECT_FALSE(capture->isStarted());
  EXPECT_THAT(log.messages(LogLevel::Info), Contains("First audio is late — showing preparing indicator"));
  EXPECT_THAT(log.messages(LogLevel::Error), ElementsAre("No audio 4.0s after start — handing over to recovery"));
}

}  // namespace
}  // namespace sorvane::audio
