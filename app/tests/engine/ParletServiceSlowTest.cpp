// The local engine's slow cases: a recording longer than one request, the engine killed mid-stream and with its
// application, and stand-in engines that never listen or ignore SIGTERM.
#include "ParletServiceFixture.h"

#include "src/engine/EnginePidFile.h"

#include "platform/fake/FakeChildProcess.h"

#include <QFile>
#include <QRegularExpression>

#include <gmock/gmock.h>

namespace sorvane::engine {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace test;

// --- 3: a recording longer than one request may be ----------------------------------------------------------------

TEST_F(ParletServiceTest, SeventySecondsOfSpeechGiveOneResultHoldingEverySentence) {
  InstallTree tree;
  ParletService service(options(tree));
  ASSERT_TRUE(start(service));

  AudioSamples audio;
  std::string reference;
  for (std::size_t i = 3; audio.size() < 70 * 16000; ++i) {
    const auto s = test::speech(i, work_);
    audio.insert(audio.end(), s.begin(), s.end());
    const auto pause = test::silence(0.4);
    audio.insert(audio.end(), pause.begin(), pause.end());
    reference += (reference.empty() ? "" : " ") + test::heldOutSentences()[i].text;
  }
  const auto result = transcribe(service, audio);
  ASSERT_TRUE(result) << describe(result.error()).toStdString();
  ASSERT_TRUE(result->has_value());
  const std::size_t words = speechtest::split_words(reference).size();
  const std::size_t errors = test::wordErrors(reference, (*result)->text);
  // Within reach of the trained model's held-out rate, with room for the words a cut may touch; a lost piece (the
  // last 10 s hold about 20 of these words) or pieces out of order would go far beyond it.
  EXPECT_LE(static_cast<double>(errors), 0.20 * static_cast<double>(words))
      << reference << "\n -> " << (*result)->text.toStdString();
  EXPECT_GT((*result)->processingTimeMs, 0u);
  std::printf("%zu words, %zu errors; engine time %u ms for %.1f s of audio\n", words, errors,
              (*result)->processingTimeMs, static_cast<double>(audio.size()) / 16000.0);
  service.shutdown();
}

// --- 4: the engine killed in the middle of a stream ---------------------------------------------------------------

TEST_F(ParletServiceTest, EngineKilledMidStreamGivesOneEndedNoticeThenUnavailableThenARelaunch) {
  InstallTree tree;
  ParletService service(options(tree));
  ASSERT_TRUE(start(service));
  const pid_t pid = service.enginePid();

  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  service.sendAudio(test::silence(0.5));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(events.waitFor(1, std::chrono::seconds(10)));
  service.sendAudio(test::silence(0.5));  // dropped: the stream is gone
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));
  const auto got = events.events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], (EngineStreamEvent{EngineNotice{EngineNotice::Kind::ended, true}}));

  // The exit is noticed: not ready (announced on the main thread), logged as an error.
  if (service.isReady()) QCoro::waitFor(qCoro(&service, &ParletService::readinessChanged, std::chrono::seconds(5)));
  EXPECT_FALSE(service.isReady());
  EXPECT_TRUE(logged("Engine process exited unexpectedly (signal 9)"));

  // The next dictation's call reports the transport failure unchanged, and relaunches the engine.
  const auto failed = transcribe(service, test::silence(1));
  ASSERT_FALSE(failed);
  const auto* status = std::get_if<RpcStatus>(&failed.error());
  ASSERT_NE(status, nullptr) << describe(failed.error()).toStdString();
  EXPECT_EQ(status->code, RpcStatus::unavailable);

  if (!service.isReady()) QCoro::waitFor(qCoro(&service, &ParletService::readinessChanged, std::chrono::seconds(60)));
  ASSERT_TRUE(service.isReady());
  EXPECT_NE(service.enginePid(), pid);
  const auto again = transcribe(service, test::speech(0, work_));
  ASSERT_TRUE(again) << describe(again.error()).toStdString();
  EXPECT_TRUE(again->has_value());
  service.shutdown();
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
