// Capture, device list, muting and cues against a private PulseAudio daemon.
#include "audio/AudioCaptureServiceAccess.h"
#include "src/audio/AudioCaptureService.h"
#include "src/audio/AudioDeviceManager.h"
#include "src/audio/InteractionSoundService.h"
#include "src/audio/SystemAudioMuter.h"
#include "src/audio/WavDecoder.h"

#include "PulseFixture.h"
#include "QtPrinters.h"
#include "platform/QtScheduler.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/PulseOutputVolume.h"
#include "platform/linux/PulseSoundPlayer.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

namespace sorvane::audio {
namespace {

using platform::LogLevel;
using test::waitFor;
using ::testing::ElementsAre;

// Produces the same pseudo-random samples on every run, each channel getting values of its own.
// The top 16 bits of the state are taken modulo the amplitude, so values run from 0 to amplitude -
// 1, or 2999 by default. The amplitude must be positive.
std::vector<int16_t> noise(size_t frames, int channels, int16_t amplitude = 3000) {
  std::vector<int16_t> v(frames * static_cast<size_t>(channels));
  uint32_t x = 12345;
  for (auto& s : v) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(static_cast<int32_t>(x >> 16) % amplitude);
  }
  return v;
}

using Collected = test::PulseFixture::Collected;

// Offers two microphones with different rates, 16 kHz and 44.1 kHz, the first being the default.
// Switching between them therefore also makes the capture change its input rate.
class PulseCaptureTest : public test::PulseFixture {
 public:
  PulseCaptureTest() {
    micA = pa.add_pipe_source("micA", "Mic A", 16000, 1);
    micB = pa.add_pipe_source("micB", "Mic B", 44100, 1);
    pa.set_default_source("micA");
  }
  std::unique_ptr<AudioCaptureService> makeCapture() {
    auto capture = std::make_unique<AudioCaptureService>(source, devices, scheduler, log);
    capture->setOnUnexpectedStop([this] { ++unexpectedStops; });
    return capture;
  }

  testkit::PulseDaemon::PipeSource micA, micB;
  platform::PulseAudioDevices devices{pulse};
  platform::PulseAudioSource source{pulse};
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  int unexpectedStops = 0;
};

TEST_F(PulseCaptureTest, FollowingTheDefaultReopensOnceAndAudioGoesOn) {
  Collected got;  // outlives the capture, whose audio thread fills it
  auto capture = makeCapture();
  capture->setOnAudioSamples([&](const std::vector<float>& s) { got.add(s); });
  ASSERT_TRUE(capture->start());
  // Half a second of input, about 8000 samples at 16 kHz, while the wait asks for only 3000. The
  // start-up delay and the last partial batch thus don't matter.
  writeAsync(micA, noise(8000, 1));
  ASSERT_TRUE(waitFor([&] { return got.size() >= 3000; }));

  pa.set_default_source("micB");
  // The second generation marks the second opening of a device.
  ASSERT_TRUE(waitFor([&] { return AudioCaptureServiceAccess::generation(*capture) == 2; }));
  const QString reopen = QStringLiteral("Reopening input device (default input changed): ID=%1 UID=micB")
                             .arg(pa.index_of("sources", "micB"));
  EXPECT_EQ(log.messages(LogLevel::Info).count(reopen), 1);
  // Counts from here, so audio from the first microphone can't satisfy the wait below.
  size_t before = got.size();
  // 22050 frames at 44.1 kHz are again half a second, about 8000 samples after conversion, of
  // which 6000 are required.
  writeAsync(micB, noise(22050, 1));
  ASSERT_TRUE(waitFor([&] { return got.size() >= before + 6000; })) << "audio goes on from the new default";
  // Handles whatever events the change of default still has queued. A second notice about the same
  // default must not reopen the device again.
  test::drainEvents();
  EXPECT_EQ(log.messages(LogLevel::Info).count(reopen), 1);
  EXPECT_EQ(unexpectedStops, 0);
}

TEST_F(PulseCaptureTest, UnloadedSourceHandsOverOnceWhileStartedAndClosesQuietlyWhenStopped) {
  auto capture = makeCapture();
  capture->setSelectedDeviceUID(QStringLiteral("micB"));
  ASSERT_TRUE(capture->start());
  // The index is read before the source is removed, because the daemon can't look it up afterwards
  // and the log line names it.
  const int index = pa.index_of("sources", "micB");
  pa.remove(micB);
  ASSERT_TRUE(waitFor([&] { return unexpectedStops > 0; }));
  // The condition is never true, so this just lets 300 ms pass.
  waitFor([] { return false; }, 300);  // any late duplicate would arrive by now
  EXPECT_EQ(unexpectedStops, 1);
  EXPECT_FALSE(capture->isStarted());
  EXPECT_THAT(log.messages(LogLevel::Error),
              ElementsAre(QStringLiteral("Input device disappeared (%1) — handing over to recovery").arg(index)));

  // Back to following the default, which is micA.
  capture->setSelectedDeviceUID(std::nullopt);
  ASSERT_TRUE(capture->start());
  capture->stop();
  pa.remove(micA);
  // After a normal stop, losing the source must still clear the opened device. As nobody is
  // recording, it is not reported as an unexpected stop, and the count stays at 1.
  ASSERT_TRUE(waitFor([&] { return !AudioCaptureServiceAccess::openedDeviceID(*capture); }));
  EXPECT_EQ(unexpectedStops, 1);
}

TEST_F(PulseCaptureTest, DeviceListFollowsSourcesWithoutMonitorsAndTheDefaultName) {
  AudioDeviceManager manager(devices, log);
  // Reads the manager's published list again on each call, so the waits below see every update.
  auto uids = [&] {
    QStringList out;
    for (const auto& d : manager.availableDevices()) out << d.uid;
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return uids() == QStringList{"micA", "micB"}; })) << uids().join(",").toStdString();
  EXPECT_EQ(manager.defaultInputDeviceName(), "Mic A");

  auto micC = pa.add_pipe_source("micC", "Mic C", 48000, 2);
  ASSERT_TRUE(waitFor([&] { return uids().contains("micC"); }));
  pa.set_default_source("micC");
  ASSERT_TRUE(waitFor([&] { return manager.defaultInputDeviceName() == "Mic C"; }));
  pa.remove(micC);
  ASSERT_TRUE(waitFor([&] { return !uids().contains("micC"); }));
  int sink = pa.add_null_sink("extra", "Extra Output");
  // An absence can't be waited for, so the new sink's events get 200 ms to arrive before the
  // check.
  waitFor([] { return false; }, 200);
  EXPECT_FALSE(uids().contains("extra.monitor")) << "monitors are not microphones";
  pa.unload_module(sink);
}

// With no microphone left PulseAudio makes the null sink's monitor the default source: capture refuses it (it would
// record the speakers) and the menu names the default "System Default".
TEST_F(PulseCaptureTest, AMonitorDefaultIsNoMicrophone) {
  AudioDeviceManager manager(devices, log);
  auto capture = makeCapture();
  // Both microphones have to go: while one is left, the server could choose it as the default.
  pa.remove(micA);
  pa.remove(micB);
  ASSERT_TRUE(waitFor([&] { return pa.pactl("info").find("Default Source: testsink.monitor") != std::string::npos; }))
      << pa.pactl("info");
  // The server's own view changes first, and the manager's list follows once its events are
  // handled.
  ASSERT_TRUE(waitFor([&] { return manager.availableDevices().isEmpty(); }));
  test::drainEvents();
  EXPECT_EQ(manager.defaultInputDeviceName(), "System Default");
  auto started = capture->start();
  ASSERT_FALSE(started) << "the speakers were opened as the microphone";
  EXPECT_EQ(started.error().message(), "No default input device");
  // The refusal has to come without leaving the monitor open.
  EXPECT_FALSE(AudioCaptureServiceAccess::openedDeviceID(*capture));
}

// A restarted sound server is reached again in the background: the list and the default name follow it without
// anyone asking first.
TEST_F(PulseCaptureTest, DeviceListAndDefaultNameFollowARestartedServer) {
  AudioDeviceManager manager(devices, log);
  auto uids = [&] {
    QStringList out;
    for (const auto& d : manager.availableDevices()) out << d.uid;
    return out;
  };
  ASSERT_TRUE(waitFor([&] { return uids() == QStringList{"micA", "micB"}; }));
  ASSERT_EQ(manager.defaultInputDeviceName(), "Mic A");
  // Stops the daemon and starts a new one, while the manager and the device object stay the same
  // throughout the test.
  pa.restart();  // the new server has no microphone
  // Reconnecting happens in the background and may take a while, so this wait gets 15 s.
  ASSERT_TRUE(waitFor([&] { return uids().isEmpty(); }, 15000)) << "still " << uids().join(",").toStdString();
  // The list and the default's name follow two events of their own, which may come in either order.
  EXPECT_TRUE(waitFor([&] { return manager.defaultInputDeviceName() == "System Default"; }))
      << manager.defaultInputDeviceName().toStdString();
  // A source added after the restart shows that the change notices work on the new connection too,
  // not just the first query.
  auto fresh = pa.add_pipe_source("fresh", "Fresh Mic", 16000, 1);
  pa.set_default_source("fresh");
  ASSERT_TRUE(waitFor([&] { return uids() == QStringList{"fresh"}; })) << uids().join(",").toStdString();
  ASSERT_TRUE(waitFor([&] { return manager.defaultInputDeviceName() == "Fresh Mic"; }))
      << manager.defaultInputDeviceName().toStdString();
}

// Works without the fixture because the daemon itself has to disappear and be replaced in the
// middle of the test, while context, source and capture live on.
TEST(PulseServerLossTest, ALostServerIsALostDeviceAndTheNextStartConnectsAgain) {
  test::ensureQtApp();
  // Held by pointer so that it can be destroyed while the capture is running.
  auto first = std::make_unique<testkit::PulseDaemon>();
  first->add_pipe_source("mic", "Mic", 16000, 1);
  first->set_default_source("mic");
  auto pulse = platform::PulseContext::create("sorvane-test");
  platform::PulseAudioDevices devices(pulse);
  platform::PulseAudioSource source(pulse);
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  AudioCaptureService capture(source, devices, scheduler, log);
  int unexpectedStops = 0;
  capture.setOnUnexpectedStop([&] { ++unexpectedStops; });
  ASSERT_TRUE(capture.start());
  // The id is saved while the device is open, because the log line about the loss has to name it.
  const auto opened = AudioCaptureServiceAccess::openedDeviceID(capture);
  ASSERT_TRUE(opened);

  first.reset();  // the server goes away
  ASSERT_TRUE(waitFor([&] { return unexpectedStops > 0; }));
  // Losing the server may be noticed both by the stream and by the connection, so this leaves time
  // for a second report, which would be wrong.
  waitFor([] { return false; }, 300);
  EXPECT_EQ(unexpectedStops, 1);
  EXPECT_THAT(log.messages(LogLevel::Error),
              ElementsAre(QStringLiteral("Input device disappeared (%1) — handing over to recovery").arg(*opened)));

  testkit::PulseDaemon second;
  second.add_pipe_source("mic", "Mic", 16000, 1);
  second.set_default_source("mic");
  // The same capture object starts again with no new context, so start() has to bring the
  // connection back itself.
  ASSERT_TRUE(capture.start());
  EXPECT_TRUE(capture.isStarted());
}

// Reads volumes and mute states through pactl instead of the class under test, so the checks don't
// rest on its own answers. The whole output text is compared, which covers every channel.
class PulseOutputTest : public test::PulseFixture {
 public:
  std::string volumes(const std::string& sink) { return pa.pactl("get-sink-volume " + sink); }
  std::string mute(const std::string& sink) { return pa.pactl("get-sink-mute " + sink); }
  platform::PulseOutputVolume output{pulse};
  platform::FakeSystemLog log;
};

TEST_F(PulseOutputTest, MuteAndUnmuteGiveUnequalChannelLevelsBackExactly) {
  pa.add_null_sink("music", "Music");
  pa.add_null_sink("other", "Other");
  // Unequal channels are the point here: restoring a single level to both would pass with 55% and
  // 55% but lose the balance of 70% and 30%.
  pa.pactl("set-sink-volume music 70% 30%");
  pa.pactl("set-sink-volume other 55% 55%");
  pa.set_default_sink("music");
  const std::string before = volumes("music"), otherBefore = volumes("other");
  SystemAudioMuter muter(output, log);

  muter.mute();
  EXPECT_THAT(mute("music"), ::testing::HasSubstr("yes"));
  muter.unmute();
  EXPECT_THAT(mute("music"), ::testing::HasSubstr("no"));
  EXPECT_EQ(volumes("music"), before);

  muter.mute();
  // The default output changes while the first one is muted. unmute() has to return to the sink
  // that was muted, or "music" would stay silent and "other" would be changed for no reason.
  pa.set_default_sink("other");
  muter.unmute();
  EXPECT_THAT(mute("music"), ::testing::HasSubstr("no"));
  EXPECT_EQ(volumes("music"), before);
  EXPECT_THAT(mute("other"), ::testing::HasSubstr("no"));
  EXPECT_EQ(volumes("other"), otherBefore) << "the new default is left alone";
  EXPECT_THAT(log.messages(LogLevel::Error), ::testing::IsEmpty());
}

// A null sink renders in 2-second blocks while nothing asks for less, so its monitor would deliver in bursts. A
// silent low-latency player (stopped by its pid) keeps it rendering in small blocks.
class LowLatencySilence {
 public:
  explicit LowLatencySilence(const std::string& sink) {
    // Taken before the fork, so the child knows which parent to expect.
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // Neither the test's output pipes nor a crashed test may keep the player alive.
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      // The death signal covers only a parent that dies after prctl. If it died between fork and
      // prctl, the child already has another parent, and the ids differ.
      if (::getppid() != parent) ::_exit(127);
      // The player's output goes to /dev/null, because a child holding the test's pipes would keep
      // their reader waiting.
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp("pacat", "pacat", "--latency-msec=20", "--raw", "-d", sink.c_str(), "/dev/zero", nullptr);
      ::_exit(127);
    }
  }
  // Waiting after the signal collects the ended child, so no zombie process is left.
  ~LowLatencySilence() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_;
};

TEST_F(PulseOutputTest, CuesAreHeardOnTheMonitorAndRestartRatherThanOverlap) {
  pa.set_default_sink("testsink");
  LowLatencySilence keepRendering("testsink");
  Collected heard;  // outlives the monitor, whose read callback fills it until the monitor is gone
  platform::PulseAudioSource monitor(pulse);
  // Copies each block, since the pointer is handed over just for this callback's use.
  monitor.setSampleSink([&](const float* s, size_t n) { heard.add(std::vector<float>(s, s + n)); });
  ASSERT_TRUE(monitor.open(static_cast<uint32_t>(pa.index_of("sources", "testsink.monitor"))));
  ASSERT_TRUE(monitor.start());
  // Measuring starts only after audio has begun to flow, or the silence of the start-up would
  // count as part of the first window.
  ASSERT_TRUE(waitFor([&] { return heard.size() > 4410; })) << "the monitor delivers";
  // Energy heard from now over the next `ms`.
  auto energy = [&](int ms, const std::function<void()>& action) {
    // Only samples that arrive after this point are summed, as squares, so earlier sounds don't
    // count.
    size_t from = heard.size();
    action();
    waitFor([] { return false; }, ms);
    auto all = heard.copy();
    double e = 0;
    for (size_t i = from; i < all.size(); ++i) e += all[i] * all[i];
    return e;
  };
  // The level with only the silent player running is the base that the sounds are compared with.
  const double quiet = energy(300, [] {});

  platform::MemoryUserDefaults defaults;
  // Without this setting the service would skip the cue, and nothing would be heard.
  defaults.setObject(SettingsKey::interactionSound, true);
  AppSettings settings(defaults);
  auto makePlayer = [&](platform::DecodedSound s) -> std::unique_ptr<platform::InteractionSoundPlaying> {
    return std::make_unique<platform::PulseSoundPlayer>(pulse, std::move(s), "Sorvane cue");
  };
  InteractionSoundService cues(settings,
                               InteractionSoundService::loadPlayers(SORVANE_TEST_SOUNDS_DIR, makePlayer, log), log);
  const double cue = energy(600, [&] { cues.play(InteractionSoundService::Cue::start); });
  EXPECT_GT(cue, quiet + 10) << "the start cue reaches the output";

  // Uncorrelated noise, so that two overlapping copies would add their energies.
  auto noiseSound = decodeWavFile(QStringLiteral(SORVANE_TEST_NOISE_WAV));
  ASSERT_TRUE(noiseSound);
  // Uses the player directly. The service's own stop before each play would otherwise hide whether
  // play() restarts the sound by itself.
  platform::PulseSoundPlayer player(pulse, *noiseSound, "noise");
  const double once = energy(1200, [&] { EXPECT_TRUE(player.play()); });
  ASSERT_GT(once, quiet + 10);
  // Two overlapping copies of the noise would give about twice the energy, above the limit of 1.5.
  // A restart gives about the same energy as one play.
  const double twice = energy(1200, [&] {
    EXPECT_TRUE(player.play());
    EXPECT_TRUE(player.play());
  });
  EXPECT_LT(twice, once * 1.5) << "a second play restarts the sound instead of mixing in a second copy";
  // The lower limit catches the opposite error, where the second play cuts the sound off instead
  // of starting it again.
  EXPECT_GT(twice, once * 0.5);
}

}  // namespace
}  // namespace sorvane::audio
