// The capture service on a fake sound server and a manual clock: device choice, start and stop, delivery and
// pre-roll, watchdogs and device changes.
#include "audio/AudioCaptureServiceAccess.h"
#include "src/audio/AudioCaptureService.h"

#include "QtEventLoop.h"
#include "QtPrinters.h"
#include "platform/fake/FakeSoundServer.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/ThreadSignalStack.h"

#include <gmock/gmock.h>
#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <QThreadPool>

#include <cmath>
#include <future>
#include <string_view>
#include <mutex>

namespace sorvane::audio {
namespace {

using namespace std::chrono_literals;
using platform::AudioSourceInfo;
using platform::LogLevel;
using platform::SoundServerError;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The phase restarts at zero on each call and moves 0.05 radians per sample, so the pitch depends
// on the rate the samples are read at: roughly 382 Hz at 48 kHz, a third of that at 16 kHz.
std::vector<float> tone(size_t count, float amplitude = 0.3f) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = amplitude * std::sin(0.05f * static_cast<float>(i));
  return v;
}

// Each test gets its own fakes and capture. Delivery happens on the capture's processing thread
// while the test body runs on its own, so tests that push audio wait for a result instead of
// reading it at once. The members are public because the table-driven tests reach them through a
// plain fixture reference, which protected access would not allow from a derived test class.
class AudioCaptureServiceTest : public ::testing::Test {
 public:
  AudioCaptureServiceTest() {
    test::ensureQtApp();
    // Three sources cover the choices a start can face: 7 is the 48 kHz stereo default, 8 a 16 kHz
    // mono alternative, and 9 a monitor, which must be refused as a default.
    devices.addSource({7, "mic48", "Desk Mic", false, 48000, 2});
    devices.addSource({8, "mic16", "Headset", false, 16000, 1});
    devices.addSource({9, "out.monitor", "Monitor of Speakers", true, 48000, 2});
    devices.setDefault("mic48");
    capture = std::make_unique<AudioCaptureService>(source, devices, scheduler, log);
    // These handlers belong to this one capture object. A test that builds another capture has
    // none of them unless it sets them again.
    capture->setOnUnexpectedStop([this] { ++unexpectedStops; });
    capture->setOnPreparingChange([this](bool on) { preparing.push_back(on); });
    capture->setOnAudioSamples([this](const std::vector<float>& s) { received(s); });
  }
  ~AudioCaptureServiceTest() override {
    // The capture goes first because the mutex and counters are declared after it and would
    // otherwise be destroyed while its handlers could still use them. Events already queued are
    // then run while the fixture is still whole.
    capture.reset();
    test::drainEvents();
  }

  // Runs on the processing thread when audio comes through the source, hence the lock shared with
  // deliveredCount().
  void received(const std::vector<float>& s) {
    std::lock_guard lock(mutex);
    delivered += s.size();
    ++chunks;
  }
  size_t deliveredCount() {
    std::lock_guard lock(mutex);
    return delivered;
  }
  // Pushes `seconds` of audio at the open source's rate and waits until it came out converted.
  void feed(double rate, double seconds) {
    // The count is taken before the push, so a quick delivery cannot be missed. The wait ends at
    // the first new samples, not at the last: a test that needs the whole amount has to wait again
    // for its own total.
    size_t before = deliveredCount();
    ASSERT_TRUE(source.push(tone(static_cast<size_t>(rate * seconds))));
    ASSERT_TRUE(test::waitFor([&] { return deliveredCount() > before; }));
  }
  QStringList messages(LogLevel level) { return log.messages(level); }

  platform::FakeAudioDevices devices;
  // Holds a reference to the devices, so it has to be declared after them.
  platform::FakeAudioSource source{devices};
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  std::unique_ptr<AudioCaptureService> capture;
  int unexpectedStops = 0;
  // Keeps every change in order, so a test can check the sequence as well as the last state.
  std::vector<bool> preparing;
  std::mutex mutex;
  size_t delivered = 0;
  int chunks = 0;
};

TEST_F(AudioCaptureServiceTest, StartsOnTheDefaultSourceAndDeliversSixteenKilohertz) {
  ASSERT_TRUE(capture->start());
  EXPECT_TRUE(capture->isStarted());
  EXPECT_EQ(source.openIndex(), 7u);
  EXPECT_TRUE(AudioCaptureServiceAccess::isFollowingDefault(*capture));
  EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), 1);
  EXPECT_THAT(messages(LogLevel::Info), Contains("Opened input device ID=7 UID=mic48 @48000.000000Hz/2ch (followingDefault=true)"));
  feed(48000, 0.5);
  // feed() may return after the first chunk, so this waits for nearly all of it: 24000 samples at
  // 48 kHz become at most 24000 / 3 = 8000 at 16 kHz.
  ASSERT_TRUE(test::waitFor([&] { return deliveredCount() > 7500; }));
  EXPECT_LE(deliveredCount(), 8000u) << "0.5 s at 16 kHz, less the filter's delay";
  // The number in the message is part of the filter, so the first buffer must be logged exactly
  // once however many buffers the half second was split into.
  EXPECT_EQ(messages(LogLevel::Info).filter("processAudioBuffer called (#1), frameLength=").size(), 1);
}

TEST_F(AudioCaptureServiceTest, SamplesArriveOnAThreadWithAnAlternateSignalStack) {
  // Atomic because the handler counts on the processing thread while the test reads here.
  std::atomic<int> withStack{0}, without{0};
  capture->setOnAudioSamples([&](const std::vector<float>& s) {
    (platform::ThreadSignalStack::currentThreadHasOne() ? withStack : without)++;
    // Replacing the fixture's handler would leave deliveredCount() still and make feed() time out,
    // so the samples are passed on.
    received(s);
  });
  ASSERT_TRUE(capture->start());
  feed(48000, 0.2);
  EXPECT_GT(withStack.load(), 0);
  EXPECT_EQ(without.load(), 0) << "a stack overflow there would leave no crash record";
}

// The dictation's start: the server's answers are awaited on the thread pool, and the outcome is start()'s.
TEST_F(AudioCaptureServiceTest, ABackgroundStartWaitsOnThePoolAndGivesStartsOutcome) {
  ASSERT_TRUE(QCoro::waitFor(capture->startInBackground()));
  EXPECT_TRUE(capture->isStarted());
  // The fake records which thread started the stream; it must not be the one that awaits the
  // result here.
  EXPECT_NE(source.startThread(), std::this_thread::get_id());
  capture->stop();
  // With no default and no selected device the second start has nothing to open, which shows that
  // a failure also comes back through the awaited result.
  devices.setDefault(std::nullopt);
  const auto failed = QCoro::waitFor(capture->startInBackground());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().errorDescription(), QStringLiteral("Audio engine error: No default input device"));
}

TEST_F(AudioCaptureServiceTest, SelectedDeviceOrFallbackToDefault) {
  capture->setSelectedDeviceUID(QStringLiteral("mic16"));
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(source.openIndex(), 8u);
  EXPECT_FALSE(AudioCaptureServiceAccess::isFollowingDefault(*capture));
  capture->stop();

  // An unknown UID does not fail the start. The capture then counts as following the default,
  // although a device is still selected.
  capture->setSelectedDeviceUID(QStringLiteral("unplugged"));
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(source.openIndex(), 7u);
  EXPECT_TRUE(AudioCaptureServiceAccess::isFollowingDefault(*capture));
  EXPECT_THAT(messages(LogLevel::Error), Contains("Microphone device not found for UID: unplugged, using system default"));
}

// A start asks the server for the default and the source list once each: the opened device's label comes from
// that list, not from a third round trip.
TEST_F(AudioCaptureServiceTest, AStartAsksTheServerTwice) {
  // Only the difference is checked, so queries made while the fixture was set up do not count.
  const int before = devices.queryCount();
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(devices.queryCount() - before, 2);
  EXPECT_TRUE(messages(LogLevel::Info).join('|').contains(QStringLiteral("Opened input device ID=7 UID=mic48 @")));
}

TEST_F(AudioCaptureServiceTest, StartFailuresAreAudioEngineErrors) {
  // Each case breaks one thing through `arrange` and names the bare message expected. The "Audio
  // engine error: " prefix belongs to errorDescription(), not to message().
  struct Case {
    const char* name;
    std::function<void(AudioCaptureServiceTest&)> arrange;
    QString expected;
  };
  const SoundServerError refused{"pa_stream_connect_record", -5};
  const SoundServerError corkRefused{"pa_stream_cork", -3};
  std::vector<Case> cases{
      {"no default source", [](auto& t) { t.devices.setDefault(std::nullopt); }, "No default input device"},
      {"default names no source", [](auto& t) { t.devices.setDefault("gone"); }, "No default input device"},
      {"default is a monitor", [](auto& t) { t.devices.setDefault("out.monitor"); }, "No default input device"},
      {"server unreachable",
       [](auto& t) { t.devices.failQueries(SoundServerError{"pa_context_connect", -6}); },
       "pa_context_connect failed (status: -6)"},
      {"stream refused", [&](auto& t) { t.source.failNextOpen(refused); },
       "pa_stream_connect_record failed (status: -5)"},
      {"rate zero", [](auto& t) { t.devices.setRate(7, 0); }, "Invalid input format: sampleRate=0"},
      {"start refused twice",
       [&](auto& t) {
         // Two failures are queued because a start retries once: with a single one the second
         // attempt would succeed and the case would not fail.
         t.source.failNextStart(corkRefused);
         t.source.failNextStart(corkRefused);
       },
       "pa_stream_cork failed (status: -3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioCaptureServiceTest& t = *this;
    // The old capture is destroyed before the devices are put back, so it cannot react to the
    // changes. The fakes outlive each case, so whatever an earlier case altered (query failure,
    // default, rate) has to be restored here.
    capture.reset();
    devices.failQueries(std::nullopt);
    devices.setDefault("mic48");
    devices.setRate(7, 48000);
    capture = std::make_unique<AudioCaptureService>(source, devices, scheduler, log);
    c.arrange(t);
    auto started = capture->start();
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind(), DictationAppError::Kind::audioEngineError);
    EXPECT_EQ(started.error().message(), c.expected);
    EXPECT_FALSE(capture->isStarted());
  }
}

TEST_F(AudioCaptureServiceTest, AFailedStreamStartReopensAndRetriesOnce) {
  source.failNextStart({"pa_stream_cork", -3});
  ASSERT_TRUE(capture->start());
  // The refused attempt counts as well: open and refused start, then open and successful start,
  // give two of each.
  EXPECT_EQ(source.openCount(), 2);
  EXPECT_EQ(source.startCount(), 2);
  EXPECT_THAT(messages(LogLevel::Error),
              ElementsAre("Capture start failed (pa_stream_cork failed (status: -3)) — reopening device and retrying once"));
}

TEST_F(AudioCaptureServiceTest, StartWhileRunningReopensOnlyForAnotherDevice) {
  ASSERT_TRUE(capture->start());
  // The number of pending timers is compared before and after, so a second set of watchdogs would
  // show even though none has fired.
  size_t timers = scheduler.pendingCount();
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), 1) << "same device: no restart";
  EXPECT_EQ(scheduler.pendingCount(), timers) << "and no new watchdogs";
  EXPECT_EQ(source.openCount(), 1);
  // The second call changes nothing in the stream but still logs a successful start.
  EXPECT_EQ(messages(LogLevel::Info).count("Audio capture started"), 2);

  capture->setSelectedDeviceUID(QStringLiteral("mic16"));
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(source.openIndex(), 8u);
  EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), 2);
  EXPECT_TRUE(source.isRunning());
}

TEST_F(AudioCaptureServiceTest, StopClearsDeliveryButKeepsTheDeviceOpen) {
  ASSERT_TRUE(capture->start());
  feed(48000, 0.2);
  capture->stop();
  EXPECT_FALSE(capture->isStarted());
  // The pause is carried out on another thread after stop() has returned, so the stream's state
  // has to be waited for.
  ASSERT_TRUE(test::waitFor([&] { return !source.isRunning(); })) << "the stream is paused";
  EXPECT_NE(source.stopThread(), std::this_thread::get_id()) << "the caller does not wait for the server's pause";
  EXPECT_EQ(AudioCaptureServiceAccess::openedDeviceID(*capture), 7u);
  // Passing true takes the pre-roll out and returns it, so an empty result means stop() had
  // already discarded the 0.2 s just fed.
  EXPECT_THAT(capture->setSampleHandler(nullptr, true), IsEmpty()) << "the pre-roll is emptied";
  EXPECT_EQ(capture->currentBandLevels(), (BandLevels{0, 0, 0}));

  ASSERT_TRUE(capture->start());
  EXPECT_EQ(source.openCount(), 1) << "a later start on the same device only restarts the stream";
  EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), 2);
  size_t before = deliveredCount();
  source.push(tone(9600));
  // The condition is never true, so this simply runs to its timeout and gives a wrong delivery
  // time to arrive. Without it the next check could pass merely because conversion had not
  // finished.
  test::waitFor([&] { return false; }, 200);
  EXPECT_EQ(deliveredCount(), before) << "stop() removed the handler";
}

// A start that comes before a stop's pause reached the server: the pause is dropped, the stream never stopped
// flowing, and only audio captured after the start is delivered.
TEST_F(AudioCaptureServiceTest, AStartBeforeTheStopsPauseKeepsTheStreamFlowing) {
  // With one pool thread, held by a task that blocks on the promise, the pause queued by stop()
  // cannot run until the test releases it. That makes the order certain instead of a race.
  QThreadPool& pool = *QThreadPool::globalInstance();
  const int threads = pool.maxThreadCount();
  pool.setMaxThreadCount(1);
  std::promise<void> release;
  // The future is shared so that the lambda can be copied, which a std::function needs.
  pool.start([held = release.get_future().share()] { held.wait(); });  // the pause waits for the pool

  ASSERT_TRUE(capture->start());
  feed(48000, 0.2);
  capture->stop();
  EXPECT_TRUE(source.push(tone(48000))) << "the stream flows until the pause lands";
  // The ring must be empty before the new start, or samples captured while stopped could still be
  // waiting in it when delivery resumes.
  ASSERT_TRUE(test::waitFor([&] { return AudioCaptureServiceAccess::pendingInput(*capture) == 0; }));
  const size_t afterStop = deliveredCount();
  // stop() removed the handler, so without this the audio fed at the end would go nowhere.
  capture->setOnAudioSamples([this](const std::vector<float>& s) { received(s); });
  ASSERT_TRUE(capture->start());
  EXPECT_EQ(source.startCount(), 1) << "nothing to resume: the stream never paused";
  EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), 2) << "a new start all the same (first-audio checks)";

  // The blocking task must be released before waitForDone(), which would otherwise never return.
  // Only once the pool is idle does a stop count of zero prove that the pause was dropped and not
  // just late.
  release.set_value();
  pool.waitForDone();
  // The global pool is shared by the whole process, so its size is put back for later tests.
  pool.setMaxThreadCount(threads);
  EXPECT_EQ(source.stopCount(), 0) << "the dropped pause never reached the server";
  EXPECT_TRUE(source.isRunning());
  EXPECT_EQ(deliveredCount(), afterStop) << "audio between the stop and the start is not delivered";
  feed(48000, 0.2);
  EXPECT_GT(deliveredCount(), afterStop);
}

TEST_F(AudioCaptureServiceTest, NotStartedBatchesFeedOnlyTheMeter) {
  // A batch still in conversion when stop() ran is neither kept nor delivered, but is still measured.
  InputRing::Batch loud{tone(4800, 0.9f), 48000, 1, false};
  // The capture was never started here, and the batches are handled directly on the test's thread,
  // so the results can be read without waiting.
  for (int i = 0; i < 3; ++i) AudioCaptureServiceAccess::processBatch(*capture, loud);
  EXPECT_EQ(deliveredCount(), 0u);
  EXPECT_GT(capture->currentBandLevels()[1], 0.0f);
  EXPECT_THAT(capture->setSampleHandler(nullptr, true), IsEmpty());
}

TEST_F(AudioCaptureServiceTest, HandlerSwapHandsOverThePreRollWithoutGapOrOverlap) {
  ASSERT_TRUE(capture->start());
  std::vector<float> first, second;
  // The vectors need no lock: nothing is pushed into the source, and processBatch() calls the
  // handler on this thread.
  capture->setOnAudioSamples([&](const std::vector<float>& s) { first.insert(first.end(), s.begin(), s.end()); });
  InputRing::Batch batch{tone(4800), 48000, 1, false};
  // Five batches of 4800 samples at 48 kHz make about 8000 at 16 kHz, well over the 3200 the
  // pre-roll keeps, so the oldest must have been dropped.
  for (int i = 0; i < 5; ++i) AudioCaptureServiceAccess::processBatch(*capture, batch);
  std::vector<float> kept = capture->setSampleHandler(nullptr, false);
  EXPECT_THAT(kept, IsEmpty()) << "without includePreRoll the pre-roll stays";
  // Taking the pre-roll and installing the new handler is one call, so no chunk can fall between
  // them or reach both.
  auto preRoll = capture->setSampleHandler(
      [&](const std::vector<float>& s) { second.insert(second.end(), s.begin(), s.end()); }, true);
  ASSERT_EQ(preRoll.size(), 3200u);
  EXPECT_TRUE(std::equal(preRoll.begin(), preRoll.end(), first.end() - 3200)) << "the newest 0.2 s delivered before";
  // One batch gives about 1600 samples, less than the pre-roll's 3200. Nothing is pushed out, so
  // the pre-roll must equal exactly what the second handler received.
  AudioCaptureServiceAccess::processBatch(*capture, batch);
  ASSERT_FALSE(second.empty());
  ASSERT_LT(second.size(), 3200u);
  EXPECT_THAT(capture->setSampleHandler(nullptr, true), ElementsAreArray(second)) << "new chunks refill the pre-roll";
  capture->clearPreRoll();
  EXPECT_THAT(capture->setSampleHandler(nullptr, true), IsEmpty());
}

// --- watchdogs ----------------------------------------------------------------------------------------------------

TEST_F(AudioCaptureServiceTest, LateAudioShowsPreparingUntilTheFirstBuffer) {
  ASSERT_TRUE(capture->start());
  // Manual time stops one millisecond short and then takes the last one, which pins the limit at
  // exactly 300 ms.
  scheduler.advance(299ms);
  EXPECT_THAT(preparing, IsEmpty());
  scheduler.advance(1ms);
  EXPECT_THAT(preparing, ElementsAre(true));
  EXPECT_THAT(messages(LogLevel::Info), Contains("First audio is late — showing preparing indicator"));
  feed(48000, 0.1);
  // The samples can arrive before the indicator's change is reported, so the second entry is
  // waited for separately.
  ASSERT_TRUE(test::waitFor([&] { return preparing.size() == 2; }));
  EXPECT_THAT(preparing, ElementsAre(true, false));
  // This brings the clock to 4.3 s after the start, past the four-second limit.
  scheduler.advance(4s);
  EXPECT_EQ(unexpectedStops, 0) << "audio came: no hand-over";
}

TEST_F(AudioCaptureServiceTest, NoAudioForFourSecondsHandsOver) {
  ASSERT_TRUE(capture->start());
  // One step passes both limits, 300 ms and 4 s, so the indicator is switched on and then off
  // again by the hand-over.
  scheduler.advance(4s);
  EXPECT_EQ(unexpectedStops, 1);
  EXPECT_FALSE(capture->isStarted());
  EXPECT_FALSE(AudioCaptureServiceAccess::openedDeviceID(*capture));
  EXPECT_THAT(preparing, ElementsAre(true, false));
  EXPECT_THAT(messages(LogLevel::Error), ElementsAre("No audio 4.0s after start — handing over to recovery"));
  ASSERT_TRUE(capture->start()) << "a later start opens from scratch";
  EXPECT_EQ(source.openCount(), 2);
}

TEST_F(AudioCaptureServiceTest, StopWithinFourSecondsDisarmsTheWatchdogs) {
  ASSERT_TRUE(capture->start());
  capture->stop();
  scheduler.advance(5s);
  // Runs anything the timers may have queued, so that a late hand-over would be counted before the
  // checks.
  test::drainEvents();
  EXPECT_EQ(unexpectedStops, 0);
  EXPECT_THAT(preparing, IsEmpty());
}

TEST_F(AudioCaptureServiceTest, FirstAudioOfAnOlderStartDoesNotDisarmANewerOne) {
  ASSERT_TRUE(capture->start());
  feed(48000, 0.1);  // generation 1 delivered
  test::drainEvents();
  devices.setRate(7, 44100);  // reopen: generation 2, new timers
  ASSERT_TRUE(test::waitFor([&] { return AudioCaptureServiceAccess::generation(*capture) == 2; }));
  // Manual time has not moved since the first start, so both starts' four seconds end within this
  // step. Exactly one hand-over is expected, and the first generation's audio must not prevent it.
  scheduler.advance(4s);
  EXPECT_EQ(unexpectedStops, 1) << "generation 2 never delivered";
}

// --- device changes -------------------------------------------------------------------------------------------------

TEST_F(AudioCaptureServiceTest, RemovedDeviceHandsOverOnceWhileStarted) {
  ASSERT_TRUE(capture->start());
  devices.removeSource(7);
  source.failStream();  // the stream fails too; only one hand-over follows
  ASSERT_TRUE(test::waitFor([&] { return unexpectedStops > 0; }));
  // The wait above ends at the first hand-over; draining lets a second one, from the failed
  // stream, show up before the count is checked.
  test::drainEvents();
  EXPECT_EQ(unexpectedStops, 1);
  EXPECT_FALSE(capture->isStarted());
  // The exact list also requires that the stream's failure adds no error of its own.
  EXPECT_THAT(messages(LogLevel::Error), ElementsAre("Input device disappeared (7) — handing over to recovery"));
}

TEST_F(AudioCaptureServiceTest, RemovedDeviceIsClosedQuietlyWhileStopped) {
  ASSERT_TRUE(capture->start());
  capture->stop();
  devices.removeSource(7);
  // stop() left the device open, so its closing here is due to the removal.
  ASSERT_TRUE(test::waitFor([&] { return !AudioCaptureServiceAccess::openedDeviceID(*capture); }));
  EXPECT_EQ(unexpectedStops, 0);
  EXPECT_THAT(messages(LogLevel::Error), IsEmpty());
}

TEST_F(AudioCaptureServiceTest, DefaultChangeReopensOnlyAFollowedRunningCapture) {
  struct Case {
    const char* name;
    std::optional<QString> selected;
    bool stopped;
    bool reopens;
  };
  // Only the first case meets both conditions, no selected device and a running stream, with a new
  // default that may be followed. Each of the others breaks one of them.
  for (Case c : {Case{"following and running", std::nullopt, false, true},
                 Case{"selected device", QStringLiteral("mic48"), false, false},
                 Case{"stopped", std::nullopt, true, false},
                 Case{"monitor default", std::nullopt, false, false}}) {
    SCOPED_TRACE(c.name);
    devices.setDefault("mic48");
    capture = std::make_unique<AudioCaptureService>(source, devices, scheduler, log);
    capture->setSelectedDeviceUID(c.selected);
    ASSERT_TRUE(capture->start());
    if (c.stopped) capture->stop();
    // Drops the messages of the start and of earlier cases, so a reopening message found below
    // belongs to this default change.
    log.clear();
    // The case is recognised by its name, so renaming it in the table would turn it into an
    // ordinary default change.
    const bool toMonitor = std::string_view(c.name) == "monitor default";
    devices.setDefault(toMonitor ? "out.monitor" : "mic16");
    test::drainEvents();
    EXPECT_EQ(AudioCaptureServiceAccess::openedDeviceID(*capture), c.reopens ? 8u : 7u) << "a monitor is never followed";
    EXPECT_EQ(AudioCaptureServiceAccess::generation(*capture), c.reopens ? 2 : 1);
    if (c.reopens) {
      EXPECT_THAT(messages(LogLevel::Info),
                  Contains("Reopening input device (default input changed): ID=8 UID=mic16"));
      EXPECT_TRUE(source.isRunning());
    }
  }
}

TEST_F(AudioCaptureServiceTest, RateChangeReopensAndConvertsFromTheNewRate) {
  ASSERT_TRUE(capture->start());
  feed(48000, 0.1);
  devices.setRate(7, 44100);
  ASSERT_TRUE(test::waitFor([&] { return AudioCaptureServiceAccess::generation(*capture) == 2; }));
  EXPECT_THAT(messages(LogLevel::Info), Contains("Reopening input device (sample rate changed): ID=7 UID=mic48"));
  size_t before = deliveredCount();
  feed(44100, 1.0);
  // One second at 44.1 kHz should give about 16000 samples. Read as 48 kHz it would give 44100 / 3
  // = 14700, which never reaches 15500, so this wait is what catches the wrong rate.
  ASSERT_TRUE(test::waitFor([&] { return deliveredCount() - before > 15500; }));
  EXPECT_LE(deliveredCount() - before, 16100u) << "converted from 44.1 kHz, not read as 48 kHz";
}

TEST_F(AudioCaptureServiceTest, FailedReopenHandsOverWhileStartedAndIsQuietOtherwise) {
  ASSERT_TRUE(capture->start());
  source.failNextOpen({"pa_stream_connect_record", -5});
  // The rate change makes the capture reopen its device, and that open meets the failure queued
  // above.
  devices.setRate(7, 44100);
  ASSERT_TRUE(test::waitFor([&] { return unexpectedStops == 1; }));
  EXPECT_THAT(messages(LogLevel::Error),
              Contains("Reopen failed (Audio engine error: pa_stream_connect_record failed (status: -5)) — handing over to recovery"));

  // The queued failure has been used up, so this start opens normally, now at 44.1 kHz.
  ASSERT_TRUE(capture->start());
  capture->stop();
  log.clear();
  source.failNextOpen({"pa_stream_connect_record", -5});
  // Going back to 48000 is again a real change from the device's current rate, this time with the
  // capture stopped.
  devices.setRate(7, 48000);
  test::drainEvents();
  // Still one, from the first half of the test: a stopped capture has no recording to recover, so
  // nothing is handed over.
  EXPECT_EQ(unexpectedStops, 1);
  EXPECT_THAT(messages(LogLevel::Error), IsEmpty());
}

}  // namespace
}  // namespace sorvane::audio
