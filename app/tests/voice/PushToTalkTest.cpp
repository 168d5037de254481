/*
 * Takes the voice service from the start of a recording to the finished text, with fake capture,
 * engines and language model behind one fixture. Audio blocks are delivered by hand and either
 * buffered for one transcription at the stop or streamed live to the online engine; a live session
 * that loses its stream moves to the local engine with its audio kept. The tests watch the capture
 * owner, which must return to none when a recording ends, fails or is cancelled. Some hold a task
 * open, change the state underneath it, and release the hold before waiting.
 */
#include "TestGate.h"
#include "VoiceServiceFixture.h"

#include "src/voice/PushToTalkSession.h"

#include "QtPrinters.h"

#include <QCoro/QCoroTask>

namespace sorvane::test {
namespace {

using Outcome = VoiceInputService::RecognitionOutcome;

// The size is read from r.text because the parameter has been moved from by then. It counts UTF-16
// units, which equals the scalar count for the texts passed here.
RecognitionResult recognized(QString text) {
  RecognitionResult r;
  r.text = std::move(text);
  r.processingTimeMs = 120;
  r.engineScalarCount = r.text.size();
  return r;
}

// --- engine choice ---------------------------------------------------------------------------------------------

struct ChoiceCase {
  const char* name;
  // With nullopt the setting is never written; that leads to the same choice as an unknown text.
  std::optional<QString> engineType;
  bool onlinePresent;
  // Whether a user hash is set. Without one the online engine counts as unusable even when it is
  // present.
  bool hash;
  EngineKind expected;
  const char* fallbackLine;  // logged once per session, or null
};
void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class EngineChoiceTest : public VoiceServiceTest, public ::testing::WithParamInterface<ChoiceCase> {};

// Settings are written after build(), so the service has to read them when it picks an engine and
// not when it is constructed. The log is read only after currentEngine, startRecording and
// startStreaming have all been called, so a second fall-back line from one of them would fail the
// comparison.
TEST_P(EngineChoiceTest, PicksTheEngineAndLogsTheFallBackOncePerSession) {
  const ChoiceCase& c = GetParam();
  build(c.onlinePresent);
  if (c.engineType) defaults.setString(QStringLiteral("settings.engineType"), *c.engineType);
  if (c.hash) identity->hash = QString(64, QLatin1Char('f'));
  EXPECT_EQ(voice->currentEngine()->kind(), c.expected);

  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/false, false)));
  ASSERT_TRUE(voice->startStreaming([](RecognitionResult) {}));  // resolves again: no second line
  const QStringList lines = logLines(platform::LogLevel::Default).filter(QStringLiteral("Engine fell back"));
  if (c.fallbackLine) {
    EXPECT_EQ(lines, QStringList{QString::fromUtf8(c.fallbackLine)});
  } else {
    EXPECT_TRUE(lines.isEmpty()) << lines.join(u'|').toStdString();
  }
  voice->cancelRecording();
}

// The engine name is matched with case: "Parlet" is not recognised and ends with the online
// engine, just like an absent setting. The two fall-backs log different reasons, so a missing hash
// can be told from a missing engine.
INSTANTIATE_TEST_SUITE_P(
    Settings, EngineChoiceTest,
    ::testing::Values(
        ChoiceCase{"parlet", QStringLiteral("parlet"), true, true, EngineKind::parlet, nullptr},
        ChoiceCase{"absent_wants_online", std::nullopt, true, true, EngineKind::speechmatics, nullptr},
        ChoiceCase{"unknown_text_wants_online", QStringLiteral("Parlet"), true, true, EngineKind::speechmatics,
                   nullptr},
        ChoiceCase{"no_user_hash", QStringLiteral("speechmatics"), true, false, EngineKind::parlet,
                   "Engine fell back to local (selected=speechmatics, reason=relay_unusable)"},
        ChoiceCase{"no_online_engine", std::nullopt, false, true, EngineKind::parlet,
                   "Engine fell back to local (selected=speechmatics, reason=no_online_engine_in_this_edition)"}),
    [](const auto& info) { return std::string(info.param.name); });

// The setting stays on throughout; only the engine in use changes the answer. In the last step the
// service is rebuilt without an online engine, so the fall-back to the local one must turn
// correction off as well.
TEST_F(VoiceServiceTest, LLMCorrectionOnlyWithTheOnlineEngine) {
  setBool(SettingsKey::llmCorrectionEnabled, true);
  useLocalEngine();
  EXPECT_FALSE(voice->isLLMCorrectionEnabled());
  useOnlineEngine();
  EXPECT_TRUE(voice->isLLMCorrectionEnabled());
  build(/*withOnline=*/false);
  EXPECT_FALSE(voice->isLLMCorrectionEnabled());
}

// The current selection decides which engine is primary. The scripted online failure stays in
// place for both halves: it fails the first start, where online is primary, but not the second,
// where online is only the secondary.
TEST_F(VoiceServiceTest, PrimaryStartFailureStartsNoOtherEngine) {
  useOnlineEngine();
  online->startResult = engine::engineFailure(DictationAppError::modelLoadFailed(QStringLiteral("no relay")));
  EXPECT_FALSE(QCoro::waitFor(voice->startEngines()));
  EXPECT_EQ(online->startCalls, 1);
  EXPECT_EQ(local->startCalls, 0);

  useLocalEngine();
  EXPECT_TRUE(QCoro::waitFor(voice->startEngines()));  // the secondary's failure is only logged
  EXPECT_EQ(local->startCalls, 1);
  EXPECT_TRUE(logged(QStringLiteral("Fallback engine unavailable: <private>")));
}

// The entry is stored while the test has not yet turned the glossary on, so the empty lists show
// that the switch decides and not the stored entries. The engines are still called, with an empty
// list; turning the switch on and applying again sends the entry.
TEST_F(VoiceServiceTest, GlossaryOffSendsAnEmptyListToEveryEngine) {
  GlossaryEntry entry;
  entry.word = QStringLiteral("Sorvane");
  settings.writeGlossaryJSON({entry}, QStringLiteral("settings.glossaryEntries"));
  EXPECT_TRUE(QCoro::waitFor(voice->applyEngineSettings()));
  ASSERT_EQ(local->glossaries.size(), 1);
  ASSERT_EQ(online->glossaries.size(), 1);
  EXPECT_TRUE(local->glossaries[0].isEmpty());
  EXPECT_TRUE(logged(QStringLiteral("Engine settings applied (0 glossary entries)")));
  setBool(SettingsKey::glossaryEnabled, true);
  EXPECT_TRUE(QCoro::waitFor(voice->applyEngineSettings()));
  EXPECT_EQ(online->glossaries[1].size(), 1);
}

// --- buffered push-to-talk -------------------------------------------------------------------------------------

TEST_F(VoiceServiceTest, BufferedPushToTalkTranscribesTheWholeBufferAndFinishesTheText) {
  useLocalEngine();
  settings.writeReplacementsJSON({ReplacementEntry{QUuid::createUuid(), QStringLiteral("ソルバン"),
                                                   QStringLiteral("Sorvane")}},
                                 QStringLiteral("settings.replacementEntries"));
  local->transcribeResult = std::optional<RecognitionResult>(recognized(QStringLiteral("えーと、ソルバンです。")));
  // The live flag is only a request; the engine in use decides whether a live session is opened.
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/true, false)));
  EXPECT_FALSE(voice->pushToTalkSession());  // a buffered engine never streams
  // The microphone is claimed from here until the stop has finished, even though no live session
  // object exists.
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::session);
  capture.deliver(block(1));
  capture.deliver(block(2));

  const Outcome out = QCoro::waitFor(voice->stopAndTranscribe());
  // An outcome has two layers: the outer one fails on an error, and the inner one is empty when no
  // usable text remains.
  ASSERT_TRUE(out);
  ASSERT_TRUE(out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("Sorvaneです"));  // filler gone, full stop gone, rule applied
  EXPECT_EQ((*out)->processingTimeMs, 120u);
  EXPECT_FALSE((*out)->llmCorrection);
  ASSERT_EQ(local->transcribed.size(), 1);
  // Two blocks of 1600 samples; the first and last values below show that they were joined in the
  // order of delivery.
  EXPECT_EQ(local->transcribed[0].size(), 3200u);
  EXPECT_EQ(local->transcribed[0].front(), 1.f);
  EXPECT_EQ(local->transcribed[0].back(), 2.f);
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  EXPECT_FALSE(capture.isStarted());
}

struct FinishCase {
  const char* name;
  QString recognized;
  bool editMode;
  std::optional<QString> expected;
};
void PrintTo(const FinishCase& c, std::ostream* os) { *os << c.name; }

class BufferedFinishTest : public VoiceServiceTest, public ::testing::WithParamInterface<FinishCase> {};

TEST_P(BufferedFinishTest, FinishingChainOrEditModeTrim) {
  useLocalEngine();
  local->transcribeResult = std::optional<RecognitionResult>(recognized(GetParam().recognized));
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, GetParam().editMode)));
  capture.deliver(block(1));
  const Outcome out = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_TRUE(out);
  EXPECT_EQ(out->has_value() ? std::optional<QString>((*out)->text) : std::nullopt, GetParam().expected);
}

// Outside edit mode emptiness is judged after the filler and the stop are removed, so "えーと。" ends
// as nothing. In edit mode the same filler and stop survive, and only the blanks at both ends go.
INSTANTIATE_TEST_SUITE_P(
    Texts, BufferedFinishTest,
    ::testing::Values(FinishCase{"punctuation_only_is_nothing", QStringLiteral("。"), false, std::nullopt},
                      FinishCase{"filler_only_is_nothing", QStringLiteral("えーと。"), false, std::nullopt},
                      FinishCase{"edit_mode_only_trims", QStringLiteral(" えーと、丁寧に。\n"), true,
                                 QStringLiteral("えーと、丁寧に。")},
                      FinishCase{"edit_mode_blank_is_nothing", QStringLiteral(" \n"), true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The engine is not called for zero samples, but this early way out has to give the owner back
// too.
TEST_F(VoiceServiceTest, EmptyBufferGivesNothingAndStillReleasesTheMicrophone) {
  useLocalEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  const Outcome out = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->has_value());
  EXPECT_TRUE(local->transcribed.isEmpty());
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
}

// An engine status comes out as a dictation error whose message puts the status name before the
// text. This path must release the owner as well, or the microphone would stay claimed by a
// session that is over.
TEST_F(VoiceServiceTest, FailedTranscriptionIsReportedAsRecognitionFailure) {
  useLocalEngine();
  local->transcribeResult = engine::engineFailure(engine::RpcStatus{engine::RpcStatus::internal, QStringLiteral("boom")});
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  capture.deliver(block(1));
  const Outcome out = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), DictationAppError::Kind::recognitionFailed);
  EXPECT_EQ(out.error().message(), QStringLiteral("INTERNAL: boom"));
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
}

// Two sessions overlap through one held engine call. Their edit modes differ so that a leak shows:
// had the old stop reset the mode, " new。 " would end as "new" and not as "new。".
TEST_F(VoiceServiceTest, LateStopOfAnOldSessionLeavesTheNewSessionAlone) {
  useLocalEngine();
  local->holdTranscribe = true;
  local->transcribeResult = std::optional<RecognitionResult>(recognized(QStringLiteral("old")));
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, /*editMode=*/false)));
  capture.deliver(block(1));
  // The task starts at once and suspends at the held engine call, so the cancel and the new start
  // below happen while it is pending.
  auto oldStop = voice->stopAndTranscribe();  // waits for the engine
  voice->cancelRecording();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, /*editMode=*/true)));
  capture.deliver(block(7));
  local->release();  // the old stop finishes now
  (void)QCoro::waitFor(oldStop);

  // The old stop must not clear an owner that by now belongs to the new session.
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::session);
  // Otherwise the second stop would wait for a release that never comes.
  local->holdTranscribe = false;
  local->transcribeResult = std::optional<RecognitionResult>(recognized(QStringLiteral(" new。 ")));
  const Outcome out = QCoro::waitFor(voice->stopAndTranscribe());
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("new。"));  // still edit mode: only trimmed
  ASSERT_EQ(local->transcribed.size(), 2);
  EXPECT_EQ(local->transcribed[1], block(7));  // the new session's buffer survived
}

// A start that fails must leave the microphone unclaimed, and the device's message is passed on
// behind a fixed prefix.
TEST_F(VoiceServiceTest, CaptureStartFailureReturnsTheOwnerAndTheError) {
  useLocalEngine();
  capture.failNextStart(QStringLiteral("No default input device"));
  const auto started = QCoro::waitFor(voice->startRecording(true, false));
  ASSERT_FALSE(started);
  EXPECT_EQ(engine::describe(started.error()), QStringLiteral("Audio engine error: No default input device"));
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
}

// --- live push-to-talk -----------------------------------------------------------------------------------------

TEST_F(VoiceServiceTest, LivePushToTalkMergesChunksAndFinishesTheText) {
  useOnlineEngine();
  defaults.setBool(QStringLiteral("settings.overrideMaxDelayEnabled"), true);
  defaults.setDouble(QStringLiteral("settings.maxDelaySeconds"), 1.3);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  // Kept by the test because stopLivePushToTalk takes the session, while the service has forgotten
  // it by the end.
  auto session = voice->pushToTalkSession();
  ASSERT_TRUE(session);
  ASSERT_EQ(online->streamOptions.size(), 1);
  EXPECT_EQ(online->streamOptions[0], (SttStreamOptions{1.3, std::nullopt}));
  capture.deliver(block(1));
  // Only final events build the text: "今日は" and "晴れ。" are joined and the last stop is dropped. The
  // partial "今日" never enters the result and shows up only in partials.
  online->deliverFromEngineThread({partialEvent(QStringLiteral("今日")), finalEvent(QStringLiteral("今日は"), 120),
                                   finalEvent(QStringLiteral("晴れ。"), 80),
                                   noticeEvent(EngineNotice::Kind::endOfUtterance)});
  const Outcome out = QCoro::waitFor(voice->stopLivePushToTalk(session));
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("今日は晴れ"));
  // The median of the two final chunks' latencies: (80 + 120) / 2 = 100.
  EXPECT_EQ((*out)->sttLatencyMs, 100);
  EXPECT_EQ((*out)->processingTimeMs, 20u);
  EXPECT_EQ(online->streamedSamples(), block(1));
  EXPECT_FALSE(voice->pushToTalkSession());
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  // Gives pending deliveries a chance to run before the list of partials is read.
  settle();
  EXPECT_EQ(partials, QStringList{QStringLiteral("今日")});
}

// The scripted answer contains what the local rules look for and the recognised text does not, so
// the result proves the order. "fixd txt" has no "fixed" to replace; the rule can only hit the
// model's answer, whose filler and final stop then go as well, leaving "FIXED text".
TEST_F(VoiceServiceTest, LivePushToTalkRunsTheLLMStepBeforeTheLocalRules) {
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, true);
  settings.writeReplacementsJSON({ReplacementEntry{QUuid::createUuid(), QStringLiteral("fixed"),
                                                   QStringLiteral("FIXED")}},
                                 QStringLiteral("settings.replacementEntries"));
  llm->scriptCorrected(QStringLiteral("えーと fixed text。"), 30);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  auto session = voice->pushToTalkSession();
  online->deliverFromEngineThread({finalEvent(QStringLiteral("fixd txt"))});
  const Outcome out = QCoro::waitFor(voice->stopLivePushToTalk(session));
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("FIXED text"));
  ASSERT_TRUE((*out)->llmCorrection);
  EXPECT_EQ((*out)->llmCorrection->processingTimeMs, 30u);
  EXPECT_EQ(llm->requests().front().mode, QStringLiteral("ptt"));
}

struct FallBackCase {
  const char* name;
  EngineNotice notice;
  // The level at which an early end is logged; it is checked only for notices of kind ended.
  platform::LogLevel level;
};
void PrintTo(const FallBackCase& c, std::ostream* os) { *os << c.name; }

class LiveFallBackTest : public VoiceServiceTest, public ::testing::WithParamInterface<FallBackCase> {};

// The local engine must get the whole recording: the block streamed before the notice and the
// block captured after it. The online text "lost" is dropped because the local transcription
// covers that audio again, and keeping both would repeat words.
TEST_P(LiveFallBackTest, HeldKeyMovesToTheLocalEngineKeepingAllAudio) {
  useOnlineEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  auto session = voice->pushToTalkSession();
  capture.deliver(block(1));
  // The second notice arrives when the switch has already been made and must not cause another
  // one.
  online->deliverFromEngineThread({finalEvent(QStringLiteral("lost")), EngineStreamEvent{GetParam().notice},
                                   EngineStreamEvent{GetParam().notice}});
  // The live session is gone while the key is still held. The capture has to go on regardless, or
  // block 2 would be missing from the transcribed audio.
  EXPECT_FALSE(voice->pushToTalkSession());
  capture.deliver(block(2));
  EXPECT_EQ(online->streamedSamples(), block(1));  // the abandoned stream gets nothing more
  local->transcribeResult = std::optional<RecognitionResult>(recognized(QStringLiteral("all of it.")));
  // The caller still holds the old session and stops it as usual; the service answers with the
  // local engine's result.
  const Outcome out = QCoro::waitFor(voice->stopLivePushToTalk(session));
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("all of it"));
  ASSERT_EQ(local->transcribed.size(), 1);
  std::vector<float> expected = block(1);
  const auto two = block(2);
  expected.insert(expected.end(), two.begin(), two.end());
  EXPECT_EQ(local->transcribed[0], expected);
  settle();
  EXPECT_EQ(engineChanges, std::vector<EngineKind>{EngineKind::parlet});  // one switch for two notices
  // 1600 samples are the single block captured before the switch; block 2 arrives later and is not
  // in this figure.
  EXPECT_EQ(log.messages(platform::LogLevel::Default)
                .filter(QStringLiteral("Push-to-talk switched to the local engine (1600 samples preserved)"))
                .size(),
            1);
  // The early end is logged for both notices, unlike the switch. The flag in the notice picks the
  // level: a user-facing end is an error, a quiet one is not.
  if (GetParam().notice.kind == EngineNotice::Kind::ended) {
    EXPECT_EQ(log.messages(GetParam().level).filter(QStringLiteral("ended early")).size(), 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Notices, LiveFallBackTest,
    ::testing::Values(FallBackCase{"unavailable", {EngineNotice::Kind::unavailable, false}, platform::LogLevel::Default},
                      FallBackCase{"ended_user_facing", {EngineNotice::Kind::ended, true}, platform::LogLevel::Error},
                      FallBackCase{"ended_quietly", {EngineNotice::Kind::ended, false}, platform::LogLevel::Default}),
    [](const auto& info) { return std::string(info.param.name); });

// The stop is already waiting for the stream to complete when the engine gives up. It has to look
// for a fall-back again after that wait; otherwise it would finish with the online stream, which
// delivered no text, and block 3 would be lost.
TEST_F(VoiceServiceTest, FallBackWhileTheStopWaitsIsCaughtByTheStop) {
  useOnlineEngine();
  online->holdCompletion = true;
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  auto session = voice->pushToTalkSession();
  capture.deliver(block(3));
  local->transcribeResult = std::optional<RecognitionResult>(recognized(QStringLiteral("local")));
  auto stop = voice->stopLivePushToTalk(session);
  online->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::unavailable)});
  online->release();
  const Outcome out = QCoro::waitFor(stop);
  ASSERT_TRUE(out && out->has_value());
  EXPECT_EQ((*out)->text, QStringLiteral("local"));
  EXPECT_EQ(local->transcribed.size(), 1);
}

// A failed start may leave nothing half open, so the capture, the session and the owner are all
// checked. The log line masks the error text.
TEST_F(VoiceServiceTest, LiveStreamThatCannotOpenStopsTheCaptureAndReleases) {
  useOnlineEngine();
  online->streamResult = engine::engineFailure(DictationAppError::recognitionFailed(QStringLiteral("no socket")));
  ASSERT_FALSE(QCoro::waitFor(voice->startRecording(true, false)));
  EXPECT_FALSE(capture.isStarted());
  EXPECT_FALSE(voice->pushToTalkSession());
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  EXPECT_TRUE(logged(QStringLiteral("Failed to start live push-to-talk: <private>")));
}

// The gate keeps the capture start pending, so the cancel lands in the middle of startRecording.
// On resuming, the start has to notice the cancel and report failure; without that the microphone
// could end up running with no owner.
TEST_F(VoiceServiceTest, ACancelWhileTheCaptureStartsEndsTheStartWithTheCaptureStopped) {
  useLocalEngine();
  test::TestGate gate;
  gate.hold();
  capture.beforeBackgroundStart = [&gate]() -> QCoro::Task<> { co_await gate.wait(); };
  auto starting = voice->startRecording(/*livePushToTalk=*/false, false);
  voice->cancelRecording();
  // Must come before the wait, since the start cannot finish while the gate is held.
  gate.release();
  const auto started = QCoro::waitFor(starting);
  EXPECT_FALSE(started);
  EXPECT_FALSE(capture.isStarted()) << "what the cancel stopped stays stopped";
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  EXPECT_TRUE(logged(QStringLiteral("Recording cancelled while the microphone started")));
}

// Cancelling does not depend on an active session: the capture is stopped and the engine aborted
// anyway, so a caller need not check first.
TEST_F(VoiceServiceTest, CancelWithoutSessionStopsCaptureAndAbortsTheEngine) {
  useLocalEngine();
  voice->cancelRecording();
  EXPECT_EQ(capture.stopCount(), 1);
  EXPECT_EQ(local->abortCalls, 1);
  EXPECT_TRUE(logged(QStringLiteral("Recording cancelled")));
}

}  // namespace
}  // namespace sorvane::test
