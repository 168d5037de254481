// The local engine's slow cases: a recording longer than one request, the engine killed mid-stream and with its
// application, and stand-in engines that never listen or ignore SIGTERM.
#include "ParletServiceFixture.h"

#include "src/engine/EnginePidFile.h"
#include "src/engine/ParletClient.h"

#include "platform/fake/FakeChildProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <gmock/gmock.h>

namespace sorvane::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace test;

// --- 3: a recording longer than one request may be ----------------------------------------------------------------

// Adjacent equal words of `text` that `reference` does not say twice in a row ("tomorrow tomorrow").
std::vector<std::string> repeatedWords(const std::string& reference, const std::string& text) {
  const auto said = speechtest::split_words(reference);
  const auto heard = speechtest::split_words(text);
  std::vector<std::string> repeated;
  for (std::size_t i = 1; i < heard.size(); ++i) {
    if (heard[i] != heard[i - 1]) continue;
    bool inReference = false;
    for (std::size_t j = 1; j < said.size(); ++j) inReference |= said[j] == heard[i] && said[j - 1] == heard[i];
    if (!inReference) repeated.push_back(heard[i]);
  }
  return repeated;
}

// Over 60 s the recording goes as two calls. The pauses hold a room's noise while the synthetic speech's stop
// closures are digital silence, quieter than the room: the cut must still fall in a pause, not inside a word (which
// both calls would then give), and a word is said across the 60 s mark itself.
TEST_F(ParletServiceTest, SeventySecondsOfSpeechGiveOneResultHoldingEverySentenceOnce) {
  InstallTree tree;
  ParletService service(options(tree));
  ASSERT_TRUE(start(service));

  uint32_t x = 99;
  auto roomNoise = [&x](double seconds) {
    std::vector<float> v(static_cast<std::size_t>(seconds * 16000));
    for (float& f : v) {
      x = x * 1664525u + 1013904223u;
      f = 0.004f * (static_cast<float>(x >> 8) / 16777216.0f - 0.5f);
    }
    return v;
  };
  AudioSamples audio;
  std::string reference;
  for (std::size_t i = 3; audio.size() < 70 * 16000; ++i) {
    const auto s = test::speech(i, work_);
    if (audio.size() < 60 * 16000 && audio.size() + s.size() > 60 * 16000) {
      // The loudest 20 ms near this sentence's middle (a vowel) goes to 60.0 s, the pause before it grown to fit.
      std::size_t loudest = s.size() / 2;
      double most = 0;
      for (std::size_t f = s.size() / 4; f + 320 < s.size() * 3 / 4; f += 320) {
        double e = 0;
        for (std::size_t k = f; k < f + 320; ++k) e += double(s[k]) * double(s[k]);
        if (e > most) most = e, loudest = f + 160;
      }
      if (audio.size() + loudest < 60 * 16000) {
        const auto fill = roomNoise(static_cast<double>(60 * 16000 - audio.size() - loudest) / 16000.0);
        audio.insert(audio.end(), fill.begin(), fill.end());
      }
    }
    audio.insert(audio.end(), s.begin(), s.end());
    const auto pause = roomNoise(0.4);
    audio.insert(audio.end(), pause.begin(), pause.end());
    reference += (reference.empty() ? "" : " ") + test::heldOutSentences()[i].text;
  }
  const auto result = transcribe(service, audio);
  ASSERT_TRUE(result) << describe(result.error()).toStdString();
  ASSERT_TRUE(result->has_value());
  const std::string heard = (*result)->text.toStdString();
  const std::size_t words = speechtest::split_words(reference).size();
  const std::size_t errors = test::wordErrors(reference, (*result)->text);
  // Within reach of the trained model's held-out rate, with room for the words a cut may touch; a lost piece (the
  // last 10 s hold about 20 of these words) or pieces out of order would go far beyond it.
  EXPECT_LE(static_cast<double>(errors), 0.20 * static_cast<double>(words)) << reference << "\n -> " << heard;
  EXPECT_THAT(repeatedWords(reference, heard), ::testing::IsEmpty()) << reference << "\n -> " << heard;
  EXPECT_GT((*result)->processingTimeMs, 0u);
  std::printf("%zu words, %zu errors; engine time %u ms for %.1f s of audio\n", words, errors,
              (*result)->processingTimeMs, static_cast<double>(audio.size()) / 16000.0);
  service.shutdown();
}

// --- 4: the engine killed or stalled: relaunched at once with its settings, no audio lost ---------------------

// The engine's stored settings, asked beside the service with the token the test gave it.
stt::v1::EngineSettings engineSettings(const ParletService& service, const std::string& token) {
  ParletClient client(service.endpoint(), token);
  auto context = client.newContext(std::chrono::seconds(5));
  stt::v1::GetSettingsResponse reply;
  const grpc::Status status = client.stub().GetSettings(context.get(), stt::v1::GetSettingsRequest(), &reply);
  EXPECT_TRUE(status.ok()) << status.error_message();
  return reply.settings();
}

// Runs the event loop until the service reports `ready` (true at once when it already is).
bool becomes(ParletService& service, bool ready, std::chrono::seconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (service.isReady() != ready) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// The text of every final result so far, joined; fails on any notice (the stream never ended for the user).
std::string finalText(EventLog& events) {
  std::string text;
  for (const EngineStreamEvent& e : events.events()) {
    const auto* final = std::get_if<EngineStreamEvent::Final>(&e.value);
    EXPECT_NE(final, nullptr) << "a notice reached the dictation";
    if (final) text += (text.empty() ? "" : " ") + final->result.text.toStdString();
  }
  return text;
}

// A hands-free stream whose engine is killed in the middle of a sentence: the audio sent since its last result and
// the audio that came while the engine was down go into a stream on the relaunched engine, whose settings are back
// before it reports ready; every sentence comes back once and the dictation never sees the engine go.
TEST_F(ParletServiceTest, KilledEngineIsRelaunchedWithItsSettingsAndTheStreamKeepsItsAudio) {
  InstallTree tree;
  auto o = options(tree);
  const std::string token(64, 'a');
  o.newToken = [token] { return std::optional(token); };
  ParletService service(o);
  ASSERT_TRUE(start(service));
  ASSERT_TRUE(QCoro::waitFor(service.applyGlossary({})));
  const pid_t pid = service.enginePid();

  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  auto sendInBlocks = [&](const AudioSamples& audio) {  // as the capture does: a tenth of a second at a time
    for (std::size_t b = 0; b < audio.size(); b += 1600)
      service.sendAudio(AudioSamples(audio.begin() + static_cast<std::ptrdiff_t>(b),
                                     audio.begin() + static_cast<std::ptrdiff_t>(std::min(audio.size(), b + 1600))));
  };
  sendInBlocks(test::speech(0, work_));
  sendInBlocks(test::silence(1.0));
  ASSERT_TRUE(events.waitFor(1, std::chrono::seconds(60)));
  const auto cut = test::speech(1, work_);
  const auto half = cut.begin() + static_cast<std::ptrdiff_t>(cut.size() / 2);
  sendInBlocks(AudioSamples(cut.begin(), half));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  sendInBlocks(AudioSamples(half, cut.end()));  // said while the engine is down
  sendInBlocks(test::silence(1.0));
  sendInBlocks(test::speech(2, work_));
  sendInBlocks(test::silence(1.0));

  // Relaunched without waiting for a dictation; the settings are back before it reports ready.
  int pushesWhenReady = -1;
  QObject::connect(&service, &ParletService::readinessChanged, [&](bool ready) {
    if (ready) pushesWhenReady = static_cast<int>(log_.messages(platform::LogLevel::Info)
                                                      .filter(QStringLiteral("Engine settings updated"))
                                                      .size());
  });
  ASSERT_TRUE(becomes(service, false, std::chrono::seconds(5)));
  EXPECT_TRUE(logged("Engine process exited unexpectedly (signal 9)"));
  ASSERT_TRUE(becomes(service, true, std::chrono::seconds(60)));
  EXPECT_NE(service.enginePid(), pid);
  EXPECT_EQ(pushesWhenReady, 2);
  const stt::v1::EngineSettings settings = engineSettings(service, token);
  EXPECT_FALSE(settings.use_beam_search()) << "the engine's own default is beam search";
  EXPECT_EQ(settings.beam_size(), 0u);
  EXPECT_EQ(settings.word_correction_threshold(), 0.0f);

  service.finishStreaming();
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));
  EXPECT_TRUE(logged("Stream lost its engine"));
  EXPECT_TRUE(logged("Engine is back — the stream goes on with its kept audio"));
  std::string reference;
  for (std::size_t i = 0; i < 3; ++i) reference += (i ? " " : "") + test::heldOutSentences()[i].text;
  const std::string heard = finalText(events);
  const std::size_t words = speechtest::split_words(reference).size();
  // Within reach of the model's held-out rate; a lost half sentence or a sentence twice goes far beyond it.
  EXPECT_LE(static_cast<double>(test::wordErrors(reference, QString::fromStdString(heard))),
            0.25 * static_cast<double>(words))
      << reference << "\n -> " << heard;
  service.shutdown();
}

// With no engine back in time the stream ends with one notice for the user, and later audio is dropped.
TEST_F(ParletServiceTest, StreamWhoseEngineDoesNotComeBackEndsWithOneNotice) {
  InstallTree tree;
  auto o = options(tree);
  o.engineReturnWait = std::chrono::milliseconds(0);
  ParletService service(o);
  ASSERT_TRUE(start(service));
  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  service.sendAudio(test::silence(0.5));
  ASSERT_EQ(::kill(service.enginePid(), SIGKILL), 0);
  ASSERT_TRUE(events.waitFor(1, std::chrono::seconds(10)));
  service.sendAudio(test::silence(0.5));  // dropped: the stream is gone
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));
  const auto got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (EngineStreamEvent{EngineNotice{EngineNotice::Kind::ended, true}}));
  EXPECT_TRUE(logged("The engine did not come back"));
  service.shutdown();
}

// A stream under way when the service is shut down does not wait for an engine that no relaunch brings back.
TEST_F(ParletServiceTest, ShutdownEndsAStreamWithoutWaitingForTheEnginesReturn) {
  InstallTree tree;
  auto o = options(tree);
  o.engineReturnWait = std::chrono::milliseconds(120000);
  ParletService service(o);
  ASSERT_TRUE(start(service));
  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  service.sendAudio(test::silence(0.5));
  service.shutdown();
  const auto began = std::chrono::steady_clock::now();
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));
  EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(60)) << "waited for the return";
}

// A transcription whose engine dies under it, or stops answering (SIGSTOP) past its deadline, keeps its audio and
// gets its text from the relaunched engine; so does one made while the engine is down.
TEST_F(ParletServiceTest, TranscriptionOutlivesAKilledOrStalledEngine) {
  InstallTree tree;
  auto o = options(tree);
  // Short enough that a stall is seen in seconds, long enough that the relaunched engine's first call on a fully
  // loaded machine (cold model, two cores shared with the rest of the suite) meets it.
  o.callDeadlineBase = std::chrono::milliseconds(5000);
  ParletService service(o);
  ASSERT_TRUE(start(service));
  const auto& sentence = test::heldOutSentences().at(0);
  const AudioSamples speech = test::speech(0, work_);

  struct Case {
    const char* name;
    int signal;
    QString logLine;
  };
  // A killed engine's exit may be seen before the call (which then waits) or only after it (which then fails).
  for (const Case& c : {Case{"killed", SIGKILL, "Transcribe failed with the engine lost|Transcribe waits for the engine"},
                        Case{"stalled", SIGSTOP, "Transcribe got no answer in time — restarting the engine"}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(becomes(service, true, std::chrono::seconds(60)));
    const pid_t pid = service.enginePid();
    ASSERT_EQ(::kill(pid, c.signal), 0);
    const auto result = transcribe(service, speech);
    ASSERT_TRUE(result) << describe(result.error()).toStdString();
    ASSERT_TRUE(result->has_value());
    EXPECT_LE(test::wordErrors(sentence.text, (*result)->text), 2u) << (*result)->text.toStdString();
    EXPECT_NE(service.enginePid(), pid);
    EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(5))) << "the stalled engine is not left behind";
    const QStringList lines = c.logLine.split(QLatin1Char('|'));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString& line) { return logged(line); }))
        << c.logLine.toStdString();
  }

  // A stream whose engine stalls after the audio was finished is cut at its idle limit, and its unanswered audio
  // goes to the relaunched engine: the sentence comes back, with no notice.
  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  const pid_t stalled = service.enginePid();
  ASSERT_EQ(::kill(stalled, SIGSTOP), 0);
  service.sendAudio(speech);
  service.sendAudio(test::silence(1.0));
  service.finishStreaming();
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));
  EXPECT_LE(test::wordErrors(sentence.text, QString::fromStdString(finalText(events))), 2u) << finalText(events);
  EXPECT_TRUE(endsWithin(stalled, std::chrono::seconds(5)));
  EXPECT_TRUE(logged("Stream got no answer in time — restarting the engine"));
  ASSERT_TRUE(becomes(service, true, std::chrono::seconds(60)));
  service.shutdown();
}

TEST_F(ParletServiceTest, ShutdownDuringARelaunchLeavesNoEngine) {
  InstallTree tree;
  ParletService service(options(tree));
  ASSERT_TRUE(start(service));
  const pid_t pid = service.enginePid();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(becomes(service, false, std::chrono::seconds(5)));
  // The relaunch begins with the exit's report (on a loaded machine it may have launched its engine already).
  QCoreApplication::processEvents();
  auto started = [&] { return log_.messages(platform::LogLevel::Info).filter(QStringLiteral("Engine process started")).size(); };
  const auto startedBeforeStop = started();
  service.shutdown();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(service.enginePid(), 0);
  EXPECT_FALSE(service.isReady());
  EXPECT_EQ(started(), startedBeforeStop) << "no engine is started after the stop";
}

// --- 6: the engine's lifetime is the application's; only our own engine is ended -----------------------------------

TEST_F(ParletServiceTest, KilledHelperTakesItsEngineAlong) {
  InstallTree tree;
  testkit::ParletProcess helper(SORVANE_PARLET_SERVICE_HELPER,
                                {tree.share().string(), tree.bin().string(), runtime_.path().string()});
  ASSERT_TRUE(helper.wait_for_stderr("ready ", std::chrono::seconds(60))) << helper.stderr_text();
  const std::string text = helper.stderr_text();
  const pid_t engine = std::stoi(text.substr(text.find("ready ") + 6));
  ASSERT_TRUE(alive(engine));
  helper.signal(SIGKILL);
  EXPECT_TRUE(endsWithin(engine, std::chrono::seconds(10)));
}

// --- stand-in engines ------------------------------------------------------------------------------------------------

TEST_F(ParletServiceTest, EngineThatNeverListensFailsAfterTwentyAttemptsAndKeepsRunning) {
  InstallTree tree;
  tree.replace_parlet("#!/bin/sh\nexec sleep 600\n");
  ParletService service(options(tree));
  const auto started = start(service);
  ASSERT_FALSE(started);
  EXPECT_THAT(describe(started.error()).toStdString(),
              HasSubstr("Model load failed: Failed to connect to engine after 20 attempts: "));
  EXPECT_FALSE(service.isReady());
  const pid_t pid = service.enginePid();
  EXPECT_TRUE(alive(pid));
  service.shutdown();
  EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(1)));
}

TEST_F(ParletServiceTest, EngineThatIgnoresSigtermIsKilled) {
  InstallTree tree;
  // An ignored signal stays ignored across exec.
  tree.replace_parlet("#!/bin/sh\ntrap '' TERM\nexec sleep 600\n");
  auto o = options(tree);
  o.connectAttempts = 1;
  ParletService service(o);
  ASSERT_FALSE(start(service));
  const pid_t pid = service.enginePid();
  service.shutdown();
  EXPECT_TRUE(endsWithin(pid, std::chrono::milliseconds(100)));
  EXPECT_TRUE(logged("Engine process did not exit on SIGTERM — sending SIGKILL"));
  EXPECT_FALSE(logged("Engine process terminated"));
}

}  // namespace
}  // namespace sorvane::engine
