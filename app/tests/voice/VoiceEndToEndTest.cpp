// The voice input service over the real parts: the PulseAudio capture reading a private daemon's pipe source (48 kHz
// stereo, fed held-out sentences at the pace of a microphone) and parlet on the trained test speech model. One
// engine serves the whole suite; each test has its own sound server, capture and service. The online engine is a
// scripted one, or the real one over the loopback relay (fake_relay.py).
#include "ScriptedEngine.h"
#include "VoiceServiceFixture.h"

#include "FakeRelay.h"

#include "InstallTree.h"
#include "MicrophoneFeed.h"
#include "PulseDaemon.h"
#include "QtPrinters.h"
#include "SpokenSentence.h"
#include "WordErrorRate.h"

#include "platform/QtScheduler.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/PulseAudioDevices.h"
#include "platform/linux/PulseAudioSource.h"
#include "platform/linux/PulseContext.h"
#include "src/audio/AudioCaptureService.h"
#include "src/engine/ParletService.h"
#include "src/online/OnlineSpeechEngine.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/RelayTicketSource.h"
#include "src/online/SttStreamWire.h"
#include "src/voice/PushToTalkSession.h"

#include "platform/fake/FakeBundleInfo.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QTcpServer>
#include <QTimer>

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using test::ScriptedEngine;

const std::vector<speechtest::SpokenSentence>& sentences() {
  static const auto all = speechtest::read_spoken_sentences(SORVANE_SPEECH_MODEL_DIR "/heldout.tsv");
  return all;
}

// "do you like your computer or our door"
constexpr size_t kComputerSentence = 97;

// Word errors of `heard` against held-out sentence `index`, with the hands-free piece ends taken as spaces.
size_t wordErrors(size_t index, QString heard) {
  heard.replace(QStringLiteral("\u3002"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  return speechtest::word_errors(speechtest::split_words(sentences().at(index).text),
                                 speechtest::split_words(heard.toStdString()));
}

// Normalised correlation of `b` against `a` at the lag (within 0.05 s either way) that fits their first 2 s best.
double alignedCorrelation(const std::vector<float>& a, const std::vector<float>& b) {
  auto correlation = [&](long lag, size_t count) {
    double dot = 0, ea = 0, eb = 0;
    for (size_t i = 0; i < count && i < a.size(); ++i) {
      const long j = static_cast<long>(i) + lag;
      if (j < 0 || j >= static_cast<long>(b.size())) continue;
      const double x = a[i], y = b[static_cast<size_t>(j)];
      dot += x * y, ea += x * x, eb += y * y;
    }
    return ea > 0 && eb > 0 ? dot / std::sqrt(ea * eb) : 0.0;
  };
  long best = 0;
  for (long lag = -800; lag <= 800; ++lag)
    if (correlation(lag, 32000) > correlation(best, 32000)) best = lag;
  return correlation(best, a.size());
}

class VoiceEndToEndTest : public ::testing::Test {
 protected:
  // The suite's engine: parlet from a throw-away install tree, started once.
  struct SharedEngine {
    testkit::InstallTree tree;
    std::shared_ptr<engine::ParletService> parlet;
    bool started = false;
  };
  static void SetUpTestSuite() {
    shared_ = std::make_unique<SharedEngine>();
    const std::filesystem::path runtime = shared_->tree.root() / "runtime";
    std::filesystem::create_directories(runtime);
    engine::ParletServiceOptions o;
    o.bundle = {QString::fromStdString(shared_->tree.share().string()),
                QString::fromStdString(shared_->tree.bin().string())};
    o.preferredPort = 0;
    o.runtimeFolder = QString::fromStdString(runtime.string());
    shared_->parlet = std::make_shared<engine::ParletService>(o);
    // Started and set up as the application does at launch (no custom words: greedy decoding).
    shared_->started = QCoro::waitFor(shared_->parlet->start()).has_value() &&
                       QCoro::waitFor(shared_->parlet->applyGlossary({})).has_value();
  }
  static void TearDownTestSuite() {
    shared_->parlet->shutdown();
    shared_.reset();
  }
  static engine::ParletService& parlet() { return *shared_->parlet; }

  void SetUp() override {
    ASSERT_TRUE(shared_->started) << "parlet did not start";
    mic = pulse.add_pipe_source("mic", "Test microphone", 48000, 2);
    pulse.set_default_source("mic");
    defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("parlet"));
  }

  // The service over the capture and parlet (or `local`), with `online` as the online engine when given.
  VoiceInputService& makeService(std::shared_ptr<engine::SpeechEngine> online = nullptr,
                                 std::shared_ptr<engine::BufferedTranscribing> local = nullptr) {
    SpeechEngineSet engines{local ? local : shared_->parlet, std::move(online)};
    voice = std::make_unique<VoiceInputService>(VoiceInputService::Dependencies{
        settings, capture, engines, std::make_shared<UnavailableLLMCorrectionService>(), identity, scheduler, log});
    voice->onWakeWordDetected = [this] { ++wakeWords; };
    voice->onEngineChanged = [this](EngineKind kind) { engineChanges.push_back(kind); };
    return *voice;
  }

  std::vector<int16_t> speech(size_t index, double before = 0, double after = 0) {
    return testkit::pipeFrames(speechtest::synthesise(sentences().at(index), shared_->tree.root()), before, after);
  }

  // Plays the frames into the microphone while the event loop runs (`speed` times faster than real time), calling
  // `midway` halfway through; returns when the last block is written.
  void play(std::vector<int16_t> frames, const std::function<void()>& midway = {}, double speed = 1.0) {
    const auto length = std::chrono::milliseconds(static_cast<int64_t>(frames.size() * 1000 / 96000 / speed));
    testkit::BackgroundPlayer player(mic.fifo, std::move(frames), speed);
    const auto halfway = std::chrono::steady_clock::now() + length / 2;
    bool midwayDone = !midway;
    const bool played = spinUntil([&] {
      if (!midwayDone && std::chrono::steady_clock::now() >= halfway) {
        midway();
        midwayDone = true;
      }
      return player.finished();
    }, length + 20s);
    if (!played) player.cancel();
    player.wait();  // throws, naming how far the playing got, when it stopped
  }

  // Runs the event loop until `done` holds; false at the deadline.
  static bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 20s) {
    QDeadlineTimer deadline(timeout);
    while (!done()) {
      if (deadline.hasExpired()) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
  }

  // Waits until the session buffer holds the sound of `frames` (48 kHz stereo) but for its last 0.15 s: the capture
  // keeps back what is shorter than its 0.1 s batch, and the rate converter its own delay.
  bool bufferHolds(size_t frames) {
    const size_t samples = frames / 6;
    return spinUntil([&] { return voice->bufferedSampleCount() + 2400 >= samples; }, 10s);
  }

  bool logged(const QString& text) const {
    for (const auto& r : log.records())
      if (r.message.contains(text)) return true;
    return false;
  }

  static inline std::unique_ptr<SharedEngine> shared_;

  testkit::PulseDaemon pulse;
  testkit::PulseDaemon::PipeSource mic;
  std::shared_ptr<platform::PulseContext> pulseContext = platform::PulseContext::create("sorvane-test");
  platform::PulseAudioDevices devices{pulseContext};
  platform::PulseAudioSource source{pulseContext};
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  audio::AudioCaptureService capture{source, devices, scheduler, log};
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  std::shared_ptr<test::SettableIdentity> identity = std::make_shared<test::SettableIdentity>();
  std::unique_ptr<VoiceInputService> voice;
  int wakeWords = 0;
  std::vector<EngineKind> engineChanges;
};

// --- the capture alone: a sentence from a source chosen by its name reaches the engine ------------------------------

TEST_F(VoiceEndToEndTest, SentenceCapturedFromASourceChosenByNameIsRecognised) {
  auto chosen = pulse.add_pipe_source("speech48", "Speech 48k", 48000, 2);
  capture.setSelectedDeviceUID(QStringLiteral("speech48"));
  std::mutex mutex;
  std::vector<float> heard;
  capture.setOnAudioSamples([&](const std::vector<float>& s) {
    std::lock_guard lock(mutex);
    heard.insert(heard.end(), s.begin(), s.end());
  });
  auto frames = speech(8, 0.3);
  ASSERT_TRUE(capture.start());
  const size_t expected = frames.size() / 6 - 2400;
  testkit::BackgroundPlayer player(chosen.fifo, std::move(frames));
  ASSERT_TRUE(spinUntil([&] {
    std::lock_guard lock(mutex);
    return heard.size() >= expected;
  }));
  player.wait();
  capture.stop();
  const auto result = QCoro::waitFor(parlet().transcribe(heard, 16000));
  ASSERT_TRUE(result) << engine::describe(result.error()).toStdString();
  ASSERT_TRUE(result->has_value());
  EXPECT_LE(wordErrors(8, (*result)->text), 2u) << "said \"" << sentences().at(8).text << "\", heard \""
                                                << (*result)->text.toStdString() << "\"";
}

// --- push-to-talk -------------------------------------------------------------------------------------------------

TEST_F(VoiceEndToEndTest, PushToTalkGivesTheSentenceWithoutAFinalFullStop) {
  makeService();
  auto frames = speech(1, 0.3);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/true, /*editMode=*/false)));
  const size_t length = frames.size();
  play(std::move(frames));
  ASSERT_TRUE(bufferHolds(length)) << voice->bufferedSampleCount() << " of " << length / 6;
  const auto outcome = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_TRUE(outcome) << outcome.error().errorDescription().toStdString();
  ASSERT_TRUE(outcome->has_value());
  const QString text = (*outcome)->text;
  EXPECT_LE(wordErrors(1, text), 1u) << text.toStdString();
  EXPECT_FALSE(text.endsWith(QLatin1Char('.'))) << text.toStdString();
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  EXPECT_FALSE(capture.isStarted());
}

// A recording engine stands in for parlet here: the point is the buffer it is handed, which must be the whole
// recording (parlet's own tests cover recordings longer than one request).
TEST_F(VoiceEndToEndTest, NinetySecondsOfPushToTalkLoseNothing) {
  auto recorder = std::make_shared<ScriptedEngine>(EngineKind::parlet, /*buffered=*/true);
  makeService(nullptr, recorder);
  // Four sentences said over and over: synthesising thirty distinct ones takes longer than the case itself on a
  // busy machine. A lost or repeated block still shifts everything after it, which the correlation sees.
  std::vector<std::vector<float>> four;
  for (size_t i = 10; i < 14; ++i) four.push_back(speechtest::synthesise(sentences().at(i), shared_->tree.root()));
  std::vector<float> said;
  for (size_t i = 0; said.size() < 90 * 16000; ++i) said.insert(said.end(), four[i % 4].begin(), four[i % 4].end());
  const auto frames = testkit::pipeFrames(said);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  // Six times faster than a microphone: the capture takes whatever the source delivers, at any pace.
  play(frames, {}, 6.0);
  ASSERT_TRUE(bufferHolds(frames.size())) << voice->bufferedSampleCount() << " of " << said.size() << " samples";
  ASSERT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  ASSERT_EQ(recorder->transcribed.size(), 1);
  const std::vector<float>& heard = recorder->transcribed[0];
  EXPECT_LE(heard.size(), said.size());
  EXPECT_GE(heard.size() + 2400, said.size());
  EXPECT_GE(alignedCorrelation(said, heard), 0.98);
}

// --- hands-free -----------------------------------------------------------------------------------------------------

TEST_F(VoiceEndToEndTest, HandsFreeGivesTwoSentencesInOrderAndItsStopWaitsForBoth) {
  makeService();
  QStringList results;
  // A second of silence between the sentences; the second ends with its own 0.2 s.
  auto first = speech(2, 0.3, 1.0);
  auto second = speech(3);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  ASSERT_TRUE(voice->startStreaming([&](RecognitionResult r) { results << r.text; }));
  play(std::move(first));
  play(std::move(second));
  QCoro::waitFor(voice->stopStreaming());
  ASSERT_EQ(results.size(), 2) << results.join(QLatin1Char('|')).toStdString();
  for (int i = 0; i < 2; ++i) {
    EXPECT_LE(wordErrors(2 + static_cast<size_t>(i), results[i]), 1u) << results[i].toStdString();
    EXPECT_TRUE(results[i].endsWith(QStringLiteral("\u3002\n"))) << results[i].toStdString();
  }
  EXPECT_FALSE(capture.isStarted());
}

// A push-to-talk of 90 s that becomes hands-free hands its whole buffer to the stream at once: that goes to the
// engine in blocks of a second, not as one message over the engine's 4 MiB limit, and every word comes back.
TEST_F(VoiceEndToEndTest, NinetySecondsOfPushToTalkSwitchedToHandsFreeDeliverEveryWord) {
  makeService();
  std::vector<std::vector<float>> four;
  for (size_t i = 10; i < 14; ++i) four.push_back(speechtest::synthesise(sentences().at(i), shared_->tree.root()));
  const std::vector<float> pause(static_cast<size_t>(0.6 * 16000), 0.0f);
  std::vector<float> said;
  std::string reference;
  for (size_t i = 0; said.size() < 90 * 16000; ++i) {
    said.insert(said.end(), four[i % 4].begin(), four[i % 4].end());
    said.insert(said.end(), pause.begin(), pause.end());
    reference += (reference.empty() ? "" : " ") + sentences().at(10 + i % 4).text;
  }
  const auto frames = testkit::pipeFrames(said);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/true, /*editMode=*/false)));
  play(frames, {}, 6.0);
  ASSERT_TRUE(bufferHolds(frames.size())) << voice->bufferedSampleCount() << " of " << said.size() << " samples";
  QStringList results;
  ASSERT_TRUE(voice->startStreaming([&](RecognitionResult r) { results << r.text; }));
  QCoro::waitFor(voice->stopStreaming());
  QString heard = results.join(QLatin1Char(' '));
  heard.replace(QStringLiteral("\u3002"), QStringLiteral(" ")).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const size_t words = speechtest::split_words(reference).size();
  const size_t errors =
      speechtest::word_errors(speechtest::split_words(reference), speechtest::split_words(heard.toStdString()));
  EXPECT_LE(static_cast<double>(errors), 0.15 * static_cast<double>(words))
      << words << " words, " << errors << " errors:\n" << reference << "\n -> " << heard.toStdString();
}

// --- wake word and standby ------------------------------------------------------------------------------------------

TEST_F(VoiceEndToEndTest, WakeWordInsideASentenceIsReportedOnceAndStandbyKeepsTheCapture) {
  defaults.setString(QStringLiteral("settings.wakeWordPhrase"), QStringLiteral("computer"));
  makeService();
  // The listener's segment ends after a second of silence.
  auto frames = speech(kComputerSentence, 0.3, 1.0);
  voice->setPreRollStandby(true);
  voice->startWakeWordListening();
  ASSERT_TRUE(spinUntil([&] { return voice->isWakeWordListening(); }, 5s)) << "listening once the capture started";
  play(std::move(frames));
  EXPECT_TRUE(spinUntil([&] { return wakeWords > 0; }, 10s));
  spinUntil([] { return false; }, 300ms);  // a second report would come by now
  EXPECT_EQ(wakeWords, 1);
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_TRUE(capture.isStarted()) << "the standby keeps the microphone";
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::standby);
  for (const auto& r : log.records())
    EXPECT_FALSE(r.message.contains(QStringLiteral("like your"))) << "never logged: " << r.message.toStdString();
  voice->setPreRollStandby(false);
}

TEST_F(VoiceEndToEndTest, StandbyKeepsTheFirstWordSaidBeforeTheRecordingStarts) {
  makeService();
  // The sentence's speech begins after its 0.2 s of leading silence; the recording starts 0.15 s later.
  auto frames = speech(6);
  voice->setPreRollStandby(true);
  ASSERT_TRUE(spinUntil([&] { return capture.isStarted(); }, 5s)) << "the standby's start is awaited";
  const size_t length = frames.size();
  const auto begin = std::chrono::steady_clock::now();
  testkit::BackgroundPlayer player(mic.fifo, std::move(frames));
  spinUntil([&] { return std::chrono::steady_clock::now() >= begin + 350ms; }, 1s);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  ASSERT_TRUE(spinUntil([&] { return player.finished(); }));
  player.wait();
  ASSERT_TRUE(spinUntil([&] { return voice->bufferedSampleCount() + 2400 >= length / 6 - 350 * 16; }, 10s));
  const auto outcome = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_TRUE(outcome) << outcome.error().errorDescription().toStdString();
  ASSERT_TRUE(outcome->has_value());
  const auto words = speechtest::split_words((*outcome)->text.toStdString());
  const auto said = speechtest::split_words(sentences().at(6).text);
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), said.front()) << (*outcome)->text.toStdString();
  EXPECT_TRUE(logged(QStringLiteral("Pre-roll prepended")));
  voice->setPreRollStandby(false);
}

// --- the online engine failing mid-dictation ------------------------------------------------------------------------

class OnlineFallBackTest : public VoiceEndToEndTest {
 protected:
  void SetUp() override {
    VoiceEndToEndTest::SetUp();
    defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("speechmatics"));
    identity->hash = QString(64, QLatin1Char('a'));
    makeService(online);
  }
  void sayUnavailable() {
    online->deliverFromEngineThread({test::noticeEvent(EngineNotice::Kind::unavailable)});
  }
  std::shared_ptr<ScriptedEngine> online = std::make_shared<ScriptedEngine>(EngineKind::speechmatics, false);
};

TEST_F(OnlineFallBackTest, PushToTalkTranscribesTheWholeBufferLocally) {
  auto frames = speech(1, 0.3);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/true, false)));
  auto session = voice->pushToTalkSession();
  ASSERT_TRUE(session) << "a live session on the online engine";
  const size_t length = frames.size();
  play(std::move(frames), [&] { sayUnavailable(); });
  ASSERT_TRUE(bufferHolds(length)) << voice->bufferedSampleCount() << " of " << length / 6;
  const auto outcome = QCoro::waitFor(voice->stopLivePushToTalk(session));
  ASSERT_TRUE(outcome) << outcome.error().errorDescription().toStdString();
  ASSERT_TRUE(outcome->has_value());
  EXPECT_LE(wordErrors(1, (*outcome)->text), 1u) << (*outcome)->text.toStdString();
  EXPECT_EQ(engineChanges.back(), EngineKind::parlet);
}

TEST_F(OnlineFallBackTest, HandsFreeGoesOnLocally) {
  QStringList results;
  auto frames = speech(3, 0.3);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  ASSERT_TRUE(voice->startStreaming([&](RecognitionResult r) { results << r.text; }));
  ASSERT_EQ(online->streamsOpened, 1);
  online->deliverFromEngineThread({test::finalEvent(QStringLiteral("said online"))});
  sayUnavailable();
  ASSERT_TRUE(spinUntil([&] { return logged(QStringLiteral("Switched to the local engine mid-session")); }));
  play(std::move(frames));
  QCoro::waitFor(voice->stopStreaming());
  ASSERT_EQ(results.size(), 2) << results.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(results[0], QStringLiteral("said online\u3002\n"));
  EXPECT_LE(wordErrors(3, results[1]), 1u) << results[1].toStdString();
}

// --- the online engine over the loopback relay ----------------------------------------------------------------------

const online::test::FakeRelay::Identity kRelay;
const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");

// The online engine as the service drives it, keeping a copy of every block the service sends it.
class RecordingEngine final : public engine::SpeechEngine {
 public:
  explicit RecordingEngine(std::shared_ptr<engine::SpeechEngine> inner) : inner_(std::move(inner)) {}
  std::vector<float> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<size_t> blockSizes() const {
    std::lock_guard lock(mutex_);
    return sizes_;
  }

  EngineKind kind() const override { return inner_->kind(); }
  bool isReady() const override { return inner_->isReady(); }
  bool producesPartialResults() const override { return inner_->producesPartialResults(); }
  QCoro::Task<engine::EngineResult<void>> start() override { return inner_->start(); }
  void stop() override { inner_->stop(); }
  QCoro::Task<engine::EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) override {
    return inner_->applyGlossary(std::move(entries));
  }
  engine::EngineResult<void> startStreaming(uint32_t frames, SttStreamOptions options, EventHandler onEvent) override {
    return inner_->startStreaming(frames, options, std::move(onEvent));
  }
  void sendAudio(engine::AudioSamples samples) override {
    {
      std::lock_guard lock(mutex_);
      sent_.insert(sent_.end(), samples.begin(), samples.end());
      sizes_.push_back(samples.size());
    }
    inner_->sendAudio(std::move(samples));
  }
  void finishStreaming() override { inner_->finishStreaming(); }
  QCoro::Task<engine::EngineResult<void>> waitForCompletion() override { return inner_->waitForCompletion(); }
  void abortStreaming() override { inner_->abortStreaming(); }

 private:
  std::shared_ptr<engine::SpeechEngine> inner_;
  mutable std::mutex mutex_;
  std::vector<float> sent_;
  std::vector<size_t> sizes_;
};

// A ticket that needs no relay, handed over from the event loop.
class FixedTicket final : public online::SttTicketSource {
 public:
  void requestTicket(std::function<void(online::RelayAuthService::TicketResult)> done) override {
    QTimer::singleShot(0, [done = std::move(done)] { done(QStringLiteral("ticket-without-relay")); });
  }
  void invalidate() override {}
};

// "127.0.0.1:<port>" of a port nothing listens on.
QString deadHost() {
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost);
  const quint16 port = probe.serverPort();
  probe.close();
  return QStringLiteral("127.0.0.1:%1").arg(port);
}

class RelayDictationTest : public VoiceEndToEndTest {
 protected:
  RelayDictationTest() { qputenv("SORVANE_RELAY_CA_FILE", relay.caFile().toLocal8Bit()); }
  ~RelayDictationTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  void SetUp() override {
    VoiceEndToEndTest::SetUp();
    defaults.setString(QStringLiteral("settings.engineType"), QStringLiteral("speechmatics"));
    identity->hash = online::RelayDeviceIdentity::userHash(kRelay.salt, kRelay.machineId).value();
  }
  // The service is gone before the engine's configuration and ticket source are.
  void TearDown() override { voice.reset(); }

  // The service with the real online engine over `config` and `tickets` (by default the loopback relay's).
  VoiceInputService& useRelay(const online::RelayConfig* config = nullptr, online::SttTicketSource* tickets = nullptr) {
    online = std::make_shared<RecordingEngine>(std::make_shared<online::OnlineSpeechEngine>(
        config ? *config : relayConfig, tickets ? *tickets : relayTickets, scheduler,
        online::SttSessionController::ConnectionFactory{}, log));
    VoiceInputService& service = makeService(online);
    service.onPartialText = [this](QString text) { partials << text; };
    service.onStreamingEnded = [this](bool userFacing) { streamEnds.push_back(userFacing); };
    service.onSessionStatus = [this](std::optional<VoiceSessionStatus> status) { statuses.push_back(status); };
    return service;
  }

  void startHandsFree() {
    ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
    ASSERT_TRUE(voice->startStreaming([this](RecognitionResult r) { results << r.text; }));
  }

  // The stream's logged events of `kind` on connection `connection`.
  std::vector<QJsonObject> streamEvents(int connection, const QString& kind) const {
    std::vector<QJsonObject> found;
    for (const QJsonObject& event : relay.streamEvents(connection))
      if (event.value("kind").toString() == kind) found.push_back(event);
    return found;
  }
  size_t ticketRequests() const { return relay.requests(QStringLiteral("/v1/auth/ticket")).size(); }
  QByteArray pcmSent() const { return online::pcm16Frames(online->sent()).join(); }

  online::test::FakeRelay relay{kRelay};
  platform::FakeBundleInfo info{{{"RelayClientId", kRelay.clientId}, {"RelayBaseHost", relay.host()}}};
  online::RelayConfig relayConfig{info, online::RelaySecrets{kRelay.salt, kRelay.authKey}, log};
  online::RelayAuthService auth{relayConfig, *identity, Clock::system(), nullptr, log};
  online::RelayTicketSource relayTickets{auth};
  std::shared_ptr<RecordingEngine> online;
  QStringList results;
  QStringList partials;
  std::vector<bool> streamEnds;
  std::vector<std::optional<VoiceSessionStatus>> statuses;
};

TEST_F(RelayDictationTest, TheRelayGetsTheSpeechExactlyAndItsResultsReachTheDictation) {
  relay.script(kStreamPath,
               {{"hold", 0.5},
                {"steps", QJsonArray{QJsonObject{{"at", 16000}, {"send", R"({"text":"half","is_final":false})"}},
                                     QJsonObject{{"at", 32000},
                                                 {"send", R"({"text":"whole","is_final":true,"stt_latency_ms":90})"}}}}});
  useRelay();
  startHandsFree();
  play(speech(3, 0.3));
  QCoro::waitFor(voice->stopStreaming());

  EXPECT_EQ(relay.streamAudio(1), pcmSent()) << "the relay has every sample the service sent, in order";
  EXPECT_GT(online->sent().size(), size_t{16000});
  // The capture's blocks: each drains at least 0.1 s of the source, which at 16 kHz is 0.1 s within a tenth (the
  // resampler's filter holds some back), so that the controller's 500 kept blocks hold about 50 s.
  const std::vector<size_t> sizes = online->blockSizes();
  ASSERT_GT(sizes.size(), 3u);
  EXPECT_GE(*std::min_element(sizes.begin() + 1, sizes.end()), size_t{1400}) << ::testing::PrintToString(sizes);
  EXPECT_TRUE(streamEvents(1, QStringLiteral("violation")).empty());
  const auto texts = streamEvents(1, QStringLiteral("text"));
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].value("text").toString(), QStringLiteral(R"({"type":"eos"})"));
  EXPECT_EQ(partials.value(0), QStringLiteral("half"));
  EXPECT_EQ(results, QStringList{QStringLiteral("whole\u3002\n")});
  EXPECT_TRUE(logged(QStringLiteral("STT completion marker received")));
  EXPECT_TRUE(streamEnds.empty());
  EXPECT_TRUE(engineChanges.empty());
  EXPECT_EQ(ticketRequests(), 1u);
}

TEST_F(RelayDictationTest, A4001CloseMovesTheStreamToANewSocketWithTheGapAudioFirst) {
  relay.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{{"at", 32000}, {"close", 4001}}}}});
  useRelay();
  startHandsFree();
  play(speech(3, 0.3));
  QCoro::waitFor(voice->stopStreaming());

  EXPECT_NE(std::find(statuses.begin(), statuses.end(), VoiceSessionStatus::reconnecting), statuses.end());
  ASSERT_EQ(streamEvents(2, QStringLiteral("open")).size(), 1u);
  EXPECT_EQ(ticketRequests(), 1u) << "the cached ticket serves the new socket";
  const QByteArray all = pcmSent();
  const QByteArray first = relay.streamAudio(1);
  const QByteArray second = relay.streamAudio(2);
  ASSERT_GE(first.size(), 32000);
  ASSERT_FALSE(second.isEmpty());
  // Only what was on its way when the relay closed may be missing between the two; nothing overtakes the gap.
  EXPECT_TRUE(all.startsWith(first));
  EXPECT_TRUE(all.endsWith(second));
  EXPECT_LE(first.size() + second.size(), all.size());
  EXPECT_TRUE(streamEnds.empty());
  EXPECT_TRUE(engineChanges.empty());
}

TEST_F(RelayDictationTest, ARevokedTicketEndsTheDictationOnceAndTheNextOneFetchesANewTicket) {
  relay.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{{"close", 1008}}}}});
  useRelay();
  startHandsFree();
  ASSERT_TRUE(spinUntil([&] { return !streamEnds.empty(); }, 10s));
  QCoro::waitFor(voice->stopStreaming());
  spinUntil([] { return false; }, 200ms);  // a second end would come meanwhile
  EXPECT_EQ(streamEnds, std::vector<bool>{true});
  EXPECT_TRUE(engineChanges.empty());

  startHandsFree();
  ASSERT_TRUE(spinUntil([&] { return !streamEvents(2, QStringLiteral("open")).empty(); }, 10s));
  EXPECT_EQ(ticketRequests(), 2u);
  voice->cancelRecording();
}

// Each way the relay fails a dictation: the local engine finishes the sentence.
struct RelayFailure {
  const char* name;
  QJsonObject script;       // the stream's script (empty: none)
  bool noListener = false;  // the stream's host has nothing listening (with a ticket that needs no relay)
  bool stopFirst = false;   // the stop comes before the fall-back
  const char* cause;        // the log line that names why the dictation fell back
};
void PrintTo(const RelayFailure& c, std::ostream* os) { *os << c.name; }

class RelayFallBackTest : public RelayDictationTest, public ::testing::WithParamInterface<RelayFailure> {};

TEST_P(RelayFallBackTest, TheLocalEngineFinishesTheSentence) {
  const RelayFailure& c = GetParam();
  platform::FakeBundleInfo deadInfo{{{"RelayClientId", kRelay.clientId}, {"RelayBaseHost", deadHost()}}};
  online::RelayConfig deadConfig{deadInfo, online::RelaySecrets{kRelay.salt, kRelay.authKey}, log};
  FixedTicket fixedTicket;
  if (!c.script.isEmpty()) relay.script(kStreamPath, c.script);
  if (c.noListener) {
    useRelay(&deadConfig, &fixedTicket);
  } else {
    useRelay();
  }
  startHandsFree();
  play(speech(3, 0.3));
  if (!c.stopFirst) {
    ASSERT_TRUE(spinUntil([&] { return logged(QStringLiteral("Switched to the local engine mid-session")); }, 15s));
  }
  QCoro::waitFor(voice->stopStreaming());
  voice.reset();  // before deadConfig goes

  EXPECT_TRUE(logged(QString::fromUtf8(c.cause))) << c.cause;
  ASSERT_FALSE(results.isEmpty());
  EXPECT_LE(wordErrors(3, results.join(QString())), 1u) << results.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(engineChanges, std::vector<EngineKind>{EngineKind::parlet});
  EXPECT_TRUE(streamEnds.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Relay, RelayFallBackTest,
    ::testing::Values(
        // The refusals fall back at once: the close is abnormal, not the 5 s connect deadline.
        RelayFailure{"no_listener", {}, true, false, "STT close handled (reason=abnormal)"},
        RelayFailure{"refused_handshake", QJsonObject{{"status", 401}}, false, false,
                     "STT close handled (reason=abnormal)"},
        RelayFailure{"held_handshake", QJsonObject{{"hold", 30}}, false, false, "STT connect deadline exceeded"},
        RelayFailure{"tcp_drop", QJsonObject{{"steps", QJsonArray{QJsonObject{{"at", 32000}, {"drop", true}}}}},
                     false, false, "STT close handled (reason=abnormal)"},
        RelayFailure{"no_open_after_an_early_stop", QJsonObject{{"hold", 30}}, false, true,
                     "STT did not open before the finish deadline"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane
