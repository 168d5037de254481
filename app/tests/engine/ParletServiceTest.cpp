// The local engine end to end: the built parlet launched by ParletService from a throw-away install tree whose
// models are the trained test model and Silero, fed with held-out espeak-ng speech; stand-in "parlet" programs that
// exit at once or never answer; and what the start checks before it launches anything.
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

// --- 1: start, glossary, one sentence, shutdown -------------------------------------------------------------------

TEST_F(ParletServiceTest, StartGlossaryAndTranscribeThenShutdownLeavesNothing) {
  InstallTree tree;
  // 50051-like case: the preferred port is taken by someone else, so the engine gets a free one.
  LoopbackListener squatter(true);
  auto o = options(tree);
  o.preferredPort = squatter.port();
  ParletService service(o);

  const auto started = start(service);
  ASSERT_TRUE(started) << describe(started.error()).toStdString();
  EXPECT_TRUE(service.isReady());
  EXPECT_NE(service.endpoint().port, squatter.port());
  EXPECT_EQ(squatter.acceptPending(), 0) << "nothing may be sent to a listener that is not our engine";
  const pid_t pid = service.enginePid();
  ASSERT_TRUE(alive(pid));

  // The pid file names the engine and is private.
  ASSERT_TRUE(service.pidFilePath());
  const EnginePidFile pidFile(*service.pidFilePath());
  const auto record = pidFile.read();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->pid, pid);
  struct stat st {};
  ASSERT_EQ(::stat(service.pidFilePath()->toLocal8Bit().constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ASSERT_TRUE(QCoro::waitFor(service.applyGlossary({GlossaryEntry{QUuid::createUuid(), "Sorvane", ""}})));
  EXPECT_TRUE(logged("Engine settings updated (customWords: 0, hotWordWeight: 3.000000, blankPenalty: 1.0, "
                     "wordCorrectionThreshold: 0.000000)"));

  const auto& sentence = test::heldOutSentences().at(0);
  const auto result = transcribe(service, test::speech(0, work_));
  ASSERT_TRUE(result) << describe(result.error()).toStdString();
  ASSERT_TRUE(result->has_value());
  EXPECT_LE(test::wordErrors(sentence.text, (*result)->text), 2u)
      << sentence.text << " -> " << (*result)->text.toStdString();
  EXPECT_EQ((*result)->engineScalarCount, (*result)->text.size());
  EXPECT_FALSE((*result)->sttLatencyMs);

  // The token never reaches the log, and dictated text only as "<private>".
  for (const auto& r : log_.records()) EXPECT_THAT(r.message.toStdString(), Not(HasSubstr(sentence.text)));

  service.shutdown();
  EXPECT_FALSE(service.isReady());
  EXPECT_TRUE(endsWithin(pid, std::chrono::seconds(1)));
  EXPECT_FALSE(QFile::exists(*service.pidFilePath()));
  EXPECT_TRUE(logged("Engine process terminated"));

  const auto after = transcribe(service, test::silence(1));
  ASSERT_FALSE(after);
  EXPECT_EQ(describe(after.error()), "Recognition failed: Engine not connected");
}

// --- 2: a stream of two sentences in 100 ms chunks ----------------------------------------------------------------

TEST_F(ParletServiceTest, StreamOfTwoSentencesGivesTwoFinalsInOrderBeforeCompletion) {
  InstallTree tree;
  ParletService service(options(tree));
  ASSERT_TRUE(start(service));

  AudioSamples audio = test::silence(0.3);
  const auto first = test::speech(1, work_);
  const auto second = test::speech(2, work_);
  audio.insert(audio.end(), first.begin(), first.end());
  const auto gap = test::silence(1.5);
  audio.insert(audio.end(), gap.begin(), gap.end());
  audio.insert(audio.end(), second.begin(), second.end());
  audio.insert(audio.end(), gap.begin(), gap.end());

  EventLog events;
  ASSERT_TRUE(service.startStreaming(15, SttStreamOptions{}, events.handler()));
  service.sendAudio({});  // an empty first chunk still carries the voice-activity settings
  for (std::size_t at = 0; at < audio.size(); at += 1600)
    service.sendAudio(AudioSamples(audio.begin() + at, audio.begin() + std::min(audio.size(), at + 1600)));
  service.finishStreaming();
  service.sendAudio(test::silence(1));  // after finish: dropped
  ASSERT_TRUE(QCoro::waitFor(service.waitForCompletion()));

  const auto got = events.events();
  ASSERT_EQ(got.size(), 2u);
  const std::string expected[] = {test::heldOutSentences()[1].text, test::heldOutSentences()[2].text};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto* final = std::get_if<EngineStreamEvent::Final>(&got[i].value);
    ASSERT_NE(final, nullptr);
    EXPECT_LE(test::wordErrors(expected[i], final->result.text), 2u)
        << expected[i] << " -> " << final->result.text.toStdString();
    EXPECT_FALSE(final->sttLatencyMs);
  }
  EXPECT_TRUE(logged("VAD config sent: threshold=0.4, onset=2, hangover=15"));
  service.shutdown();
}

// --- 5: a proxy in the environment --------------------------------------------------------------------------------

TEST_F(ParletServiceTest, CallsReachTheEngineWhenAProxyIsConfigured) {
  LoopbackListener proxy(false);
  const QByteArray address = "http://127.0.0.1:" + QByteArray::number(proxy.port());
  for (const char* name : {"http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY"})
    qputenv(name, address);
  qunsetenv("no_proxy");
  qunsetenv("NO_PROXY");
  InstallTree tree;
  ParletService service(options(tree));
  const auto started = start(service);
  const auto result = started ? transcribe(service, test::speech(0, work_))
                              : EngineResult<std::optional<RecognitionResult>>(engineFailure(started.error()));
  for (const char* name : {"http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY"}) qunsetenv(name);
  ASSERT_TRUE(started) << describe(started.error()).toStdString();
  ASSERT_TRUE(result) << describe(result.error()).toStdString();
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(proxy.acceptPending(), 0) << "the audio and the token went to the proxy";
  service.shutdown();
}

// --- 6: the engine's lifetime is the application's; only our own engine is ended -----------------------------------

TEST_F(ParletServiceTest, PidFileEndsOurLeftoverEngineButSparesAnUnrelatedParlet) {
  InstallTree tree;
  // An unrelated program that is also called "parlet".
  TempFolder other;
  std::filesystem::copy_file("/bin/sleep", other.path() / "parlet");
  testkit::ParletProcess unrelated((other.path() / "parlet").string(), {"600"});
  // Our own engine, left running by an earlier run of the application.
  const int port = testkit::free_loopback_port();
  testkit::ParletProcess leftover(tree.parlet().string(), {"--addr", "127.0.0.1:" + std::to_string(port)});
  ASSERT_TRUE(testkit::wait_until_listening(port));

  const QString path = runtime_.qpath() + "/sorvane-dictation-parlet.pid";
  const EnginePidFile pidFile(path);
  auto startWith = [&](const EngineRecord& record) {
    ASSERT_TRUE(pidFile.write(record));
    ParletService service(options(tree));
    ASSERT_TRUE(start(service));
    service.shutdown();
  };

  // A stale record whose pid now belongs to the unrelated program (another executable).
  auto stale = recordOf(leftover.pid());
  ASSERT_TRUE(stale);
  stale->pid = unrelated.pid();
  startWith(*stale);
  EXPECT_TRUE(alive(unrelated.pid()));
  EXPECT_FALSE(logged("Killed orphaned parlet process(es)"));

  // The right executable but another start time: a recycled pid.
  auto recycled = recordOf(leftover.pid());
  recycled->startTime += 1;
  startWith(*recycled);
  EXPECT_TRUE(alive(leftover.pid()));

  // The real record of our leftover engine.
  startWith(*recordOf(leftover.pid()));
  EXPECT_TRUE(leftover.wait_exit(std::chrono::seconds(5)));
  EXPECT_TRUE(logged("Killed orphaned parlet process(es)"));
  EXPECT_TRUE(alive(unrelated.pid()));
}

// --- stand-in engines ------------------------------------------------------------------------------------------------

TEST_F(ParletServiceTest, EngineThatExitsAtOnceFailsTheStartWithoutWaitingOutTheAttempts) {
  InstallTree tree;
  tree.replace_parlet("#!/bin/sh\necho 'loading my notes' >&2\necho 'Error: cannot bind [::1]:1' >&2\nexit 3\n");
  ParletService service(options(tree));
  const auto started = start(service);
  ASSERT_FALSE(started);
  EXPECT_THAT(describe(started.error()).toStdString(),
              HasSubstr("Model load failed: Failed to connect to engine after"));
  EXPECT_THAT(describe(started.error()).toStdString(), HasSubstr("exit status 3"));
  EXPECT_FALSE(service.isReady());
  EXPECT_TRUE(logged("engine: <private>"));
  EXPECT_TRUE(logged("engine: Error: cannot bind [::1]:1")) << "why it could not start is public";
  // It may have lost its port between the probe and its bind: tried once more, on a fresh port.
  EXPECT_EQ(log_.messages(platform::LogLevel::Error).filter(QStringLiteral("retrying once on a fresh port")).size(), 1);
  EXPECT_EQ(log_.messages(platform::LogLevel::Info).filter(QStringLiteral("Engine process started")).size(), 2);
  service.shutdown();
}

TEST_F(ParletServiceTest, EngineThatNeverAnswersFailsEachAttemptAtItsDeadline) {
  InstallTree tree;
  // Listens where it is told to, accepts nothing and answers nothing.
  tree.replace_parlet(
      "#!/usr/bin/python3\n"
      "import socket, sys, time\n"
      "addr = sys.argv[sys.argv.index('--addr') + 1]\n"
      "host, port = addr.rsplit(':', 1)\n"
      "six = host.startswith('[')\n"
      "s = socket.socket(socket.AF_INET6 if six else socket.AF_INET)\n"
      "s.bind((host.strip('[]'), int(port)))\n"
      "s.listen(16)\n"
      "time.sleep(600)\n");
  auto o = options(tree);
  // Room for the interpreter to start: the last attempt finds the listener and waits out its deadline.
  o.connectAttempts = 3;
  o.connectDelay = std::chrono::milliseconds(1000);
  ParletService service(o);
  const auto started = start(service);
  ASSERT_FALSE(started);
  EXPECT_THAT(describe(started.error()).toStdString(),
              HasSubstr("Failed to connect to engine after 3 attempts: DEADLINE_EXCEEDED"));
  service.shutdown();
}

// --- what the start checks before it launches anything --------------------------------------------------------------

TEST_F(ParletServiceTest, MissingFilesFailTheStartBeforeAnyLaunch) {
  struct Case {
    const char* name;
    bool removeEngine;
    bool removeModels;
    const char* error;
  };
  const Case cases[] = {
      {"no engine", true, false, "Model load failed: parlet binary not found in bundle"},
      {"no models", false, true, "Model load failed: models directory not found in bundle"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InstallTree tree;
    if (c.removeEngine) std::filesystem::remove(tree.parlet());
    if (c.removeModels) std::filesystem::remove_all(tree.models());
    platform::FakeChildProcessLauncher launcher;
    auto o = options(tree);
    o.launcher = &launcher;
    ParletService service(o);
    const auto started = start(service);
    ASSERT_FALSE(started);
    EXPECT_EQ(describe(started.error()), c.error);
    EXPECT_TRUE(launcher.launched.isEmpty());
  }
}

TEST_F(ParletServiceTest, EngineNextToTheApplicationIsFoundAndOnlyAnUnrunnableFileIsMadeExecutable) {
  InstallTree tree;
  // The engine only in bin/, not executable yet.
  std::filesystem::rename(tree.parlet(), tree.bin() / "parlet");
  ::chmod((tree.bin() / "parlet").c_str(), 0644);
  platform::FakeChildProcessLauncher launcher;
  auto o = options(tree);
  o.launcher = &launcher;
  o.connectAttempts = 1;
  {
    ParletService service(o);
    (void)start(service);
    ASSERT_EQ(launcher.launched.size(), 1);
    EXPECT_EQ(launcher.launched[0]->spec().executable, QString::fromStdString((tree.bin() / "parlet").string()));
    struct stat st {};
    ::stat((tree.bin() / "parlet").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    service.shutdown();
  }
  // Already executable: left alone (a root-owned install cannot be changed), so its change time stays.
  struct stat before {};
  ::stat((tree.bin() / "parlet").c_str(), &before);
  {
    ParletService service(o);
    (void)start(service);
    service.shutdown();
  }
  struct stat after {};
  ::stat((tree.bin() / "parlet").c_str(), &after);
  EXPECT_EQ(before.st_ctim.tv_sec, after.st_ctim.tv_sec);
  EXPECT_EQ(before.st_ctim.tv_nsec, after.st_ctim.tv_nsec);
}

TEST_F(ParletServiceTest, LaunchArgumentsAndTokenAndLaunchFailure) {
  InstallTree tree;
  platform::FakeChildProcessLauncher launcher;
  auto o = options(tree);
  o.launcher = &launcher;
  o.connectAttempts = 1;
  ParletService service(o);
  (void)start(service);
  ASSERT_EQ(launcher.launched.size(), 1);
  const auto& spec = launcher.launched[0]->spec();
  ASSERT_EQ(spec.arguments.size(), 4);
  EXPECT_EQ(spec.arguments[0], "--model");
  EXPECT_EQ(spec.arguments[1], QString::fromStdString(tree.models().string()));
  EXPECT_EQ(spec.arguments[2], "--addr");
  EXPECT_EQ(spec.arguments[3], service.endpoint().listenAddress());
  ASSERT_EQ(spec.addedEnvironment.size(), 2);
  EXPECT_EQ(spec.addedEnvironment[0].first, "PARLET_AUTH_TOKEN");
  // No colour codes in front of the level, which decides what is logged in public.
  EXPECT_EQ(spec.addedEnvironment[1], (std::pair<QString, QString>{"PARLET_LOG_STYLE", "never"}));
  const QString token = spec.addedEnvironment[0].second;
  EXPECT_EQ(token.size(), 64);
  EXPECT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(token).hasMatch());
  for (const auto& r : log_.records()) EXPECT_FALSE(r.message.contains(token));
  service.shutdown();

  // A second start makes a new token.
  (void)start(service);
  ASSERT_EQ(launcher.launched.size(), 2);
  EXPECT_NE(launcher.launched[1]->spec().addedEnvironment[0].second, token);
  service.shutdown();

  launcher.failure = platform::PlatformError::fromErrno(EACCES, "exec /x");
  const auto failed = start(service);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), EngineError(*launcher.failure));
  EXPECT_EQ(service.enginePid(), 0);
  EXPECT_FALSE(service.isReady());
}

TEST_F(ParletServiceTest, CallsWithoutAnEngineFailAsNotConnectedAndShutdownIsQuiet) {
  InstallTree tree;
  ParletService service(options(tree));
  service.shutdown();
  EXPECT_TRUE(log_.records().empty());
  const EngineError notConnected = DictationAppError::recognitionFailed("Engine not connected");
  EXPECT_EQ(transcribe(service, {}).error(), notConnected);
  EXPECT_EQ(QCoro::waitFor(service.applyGlossary({})).error(), notConnected);
  EXPECT_EQ(QCoro::waitFor(service.healthCheck()).error(), notConnected);
  EXPECT_EQ(service.startStreaming(15, SttStreamOptions{}, [](EngineStreamEvent) {}).error(), notConnected);
  service.sendAudio({1.0f});
  service.finishStreaming();
  service.abortStreaming();
  EXPECT_TRUE(QCoro::waitFor(service.waitForCompletion()));
}

}  // namespace
}  // namespace sorvane::engine
