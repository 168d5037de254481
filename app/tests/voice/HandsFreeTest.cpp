/*
 * Drives hands-free dictation with scripted engines, a scripted LLM client and a clock moved by
 * hand. A test starts a recording and then a stream; audio goes in through the capture, engine
 * events through deliverFromEngineThread(), and committed text comes back through the results
 * callback. Text is committed chunk by chunk, by utterance through the LLM step, or as one whole
 * instruction in edit mode. The fall-back tests make the online engine unavailable and check which
 * audio and text pass to the local one. Events are handled asynchronously, so tests settle, spin
 * or wait for the stop before they check results.
 */
#include "VoiceServiceFixture.h"

#include "src/voice/StreamingSession.h"

#include "QtPrinters.h"

#include <QCoro/QCoroTask>

namespace sorvane::test {
namespace {

class HandsFreeTest : public VoiceServiceTest {
 protected:
  // The recording has to be running before the stream is opened. Tests that need audio or a
  // refusal between the two steps make both calls themselves instead of using this.
  void start(bool editMode = false) {
    ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/false, editMode)));
    ASSERT_TRUE(voice->startStreaming([this](RecognitionResult r) { results << r; }));
  }
  QStringList texts() const {
    QStringList out;
    for (const auto& r : results) out << r.text;
    return out;
  }
  QList<RecognitionResult> results;
};

// --- stream options --------------------------------------------------------------------------------------------

struct OptionsCase {
  const char* name;
  std::optional<double> storedMaxDelay;  // none: override off
  bool llm;
  bool editMode;
  // The maximum delay comes first, then the silence that ends an utterance; an empty value means
  // the option is not sent to the engine.
  SttStreamOptions expected;
};
// GoogleTest finds this by argument lookup and prints the case's name in a failure instead of the
// raw bytes of the struct.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class StreamOptionsTest : public HandsFreeTest, public ::testing::WithParamInterface<OptionsCase> {};

TEST_P(StreamOptionsTest, OptionsFollowTheSessionMode) {
  const OptionsCase& c = GetParam();
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, c.llm);
  // The override is stored as a switch and a value, and both are set here. Without a stored delay
  // neither is touched, which is the override-off case.
  if (c.storedMaxDelay) {
    defaults.setBool(QStringLiteral("settings.overrideMaxDelayEnabled"), true);
    defaults.setDouble(QStringLiteral("settings.maxDelaySeconds"), *c.storedMaxDelay);
  }
  start(c.editMode);
  ASSERT_EQ(online->streamOptions.size(), 1);
  const SttStreamOptions& got = online->streamOptions[0];
  // Presence is compared first, so that the expected value can be dereferenced below whenever the
  // actual one is there.
  ASSERT_EQ(got.maxDelaySeconds.has_value(), c.expected.maxDelaySeconds.has_value());
  if (got.maxDelaySeconds) {
    // The tolerance is for delays reached by adding: 1.3 + 0.2 need not equal 1.5 exactly in
    // binary.
    EXPECT_NEAR(*got.maxDelaySeconds, *c.expected.maxDelaySeconds, 1e-9);
  }
  ASSERT_EQ(got.endOfUtteranceSilenceSeconds.has_value(), c.expected.endOfUtteranceSilenceSeconds.has_value());
  if (got.endOfUtteranceSilenceSeconds) {
    EXPECT_NEAR(*got.endOfUtteranceSilenceSeconds, *c.expected.endOfUtteranceSilenceSeconds, 1e-9);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, StreamOptionsTest,
    ::testing::Values(OptionsCase{"llm_override_off", std::nullopt, true, false, {0.9, 0.7}},
                      OptionsCase{"llm_delay_1_3", 1.3, true, false, {1.5, 1.3}},
                      OptionsCase{"llm_delay_2_0", 2.0, true, false, {2.2, 2.0}},
                      OptionsCase{"llm_delay_above_range", 3.7, true, false, {2.2, 2.0}},
                      OptionsCase{"plain_override_off", std::nullopt, false, false, {std::nullopt, std::nullopt}},
                      OptionsCase{"plain_delay_1_3", 1.3, false, false, {1.3, std::nullopt}},
                      OptionsCase{"edit_mode_accumulates_without_silence", 1.3, true, true, {1.3, std::nullopt}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- plain chunk mode ------------------------------------------------------------------------------------------

TEST_F(HandsFreeTest, ChunksAreCleanedTerminatedAndDeliveredInOrder) {
  useLocalEngine();
  start();
  // Four finals give two results. The first lacks its full stop and gets one, the lone full stop
  // and the filler word clean down to nothing and are dropped, and the last keeps the stop it has
  // without a second.
  local->deliverFromEngineThread({finalEvent(QStringLiteral("一つ目")), finalEvent(QStringLiteral("。")),
                                  finalEvent(QStringLiteral("えーと")), finalEvent(QStringLiteral("二つ目。"))});
  QCoro::waitFor(voice->stopStreaming());
  EXPECT_EQ(texts(), (QStringList{QStringLiteral("一つ目。\n"), QStringLiteral("二つ目。\n")}));
  EXPECT_TRUE(logged(QStringLiteral("Streaming recognition stopped")));
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
  EXPECT_FALSE(results[0].llmCorrection);
}

TEST_F(HandsFreeTest, StreamGetsTheWholeSessionAudioBeforeLiveBlocks) {
  useLocalEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  // This block has no stream to go to yet, so the session has to keep it and send it ahead of
  // block 2 once the stream opens.
  capture.deliver(block(1));  // before the stream opens
  ASSERT_TRUE(voice->startStreaming([](RecognitionResult) {}));
  capture.deliver(block(2));
  std::vector<float> expected = block(1);
  const auto two = block(2);
  expected.insert(expected.end(), two.begin(), two.end());
  EXPECT_EQ(local->streamedSamples(), expected);
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, SwitchFromLivePushToTalkResendsTheSessionAudioAndRetiresTheSession) {
  useOnlineEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(/*livePushToTalk=*/true, false)));
  auto ptt = voice->pushToTalkSession();
  ASSERT_TRUE(ptt);
  capture.deliver(block(1));
  online->deliverFromEngineThread({finalEvent(QStringLiteral("said so far"))});
  ASSERT_TRUE(voice->startStreaming([this](RecognitionResult r) { results << r; }));
  EXPECT_FALSE(voice->pushToTalkSession());
  EXPECT_EQ(online->streamsOpened, 2);
  capture.deliver(block(2));
  // The first stream had block 1; the hands-free stream gets block 1 again, then block 2.
  std::vector<float> expected = block(1);
  // The fake's sample list runs on across both streams, so the expected order is 1 from the first
  // stream, then 1 and 2 from the second.
  for (float v : {1.f, 2.f}) {
    const auto b = block(v);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  EXPECT_EQ(online->streamedSamples(), expected);
  // A late notice of the retired session no longer seizes the engine or the sample handler.
  EXPECT_EQ(online->abortCalls, 1);
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, StopWithoutActiveSessionDoesNothing) {
  // A stop with nothing open must leave no trace: the capture is not stopped and nothing is
  // logged.
  QCoro::waitFor(voice->stopStreaming());
  EXPECT_EQ(capture.stopCount(), 0);
  EXPECT_TRUE(log.records().empty());
}

TEST_F(HandsFreeTest, EngineEndReportsTheFlagAndPartialsAreCapped) {
  useOnlineEngine();
  start();
  // The text is 4001 characters long, one over the cap. The leading x is what goes, so the newest
  // words stay visible.
  const QString longPartial = QStringLiteral("x") + QString(4000, QLatin1Char('y'));
  online->deliverFromEngineThread({partialEvent(longPartial), noticeEvent(EngineNotice::Kind::ended, true)});
  settle();
  EXPECT_EQ(partials, QStringList{QString(4000, QLatin1Char('y'))});
  EXPECT_EQ(streamEnds, std::vector<bool>{true});
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, RefusedStreamDropsTheSessionAndReturnsTheError) {
  useLocalEngine();
  // The refusal is set before the start, so the recording itself succeeds and only the opening of
  // the stream fails. The log line checked below keeps the engine's message out.
  local->streamResult = engine::engineFailure(DictationAppError::recognitionFailed(QStringLiteral("Engine not connected")));
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  EXPECT_FALSE(voice->startStreaming([](RecognitionResult) {}));
  EXPECT_TRUE(logged(QStringLiteral("Failed to start streaming transcription: <private>")));
  QCoro::waitFor(voice->stopStreaming());  // nothing active: returns at once
  EXPECT_FALSE(logged(QStringLiteral("Streaming recognition stopped")));
  voice->cancelRecording();
}

// --- accumulating mode -----------------------------------------------------------------------------------------

TEST_F(HandsFreeTest, UtteranceCommitGoesThroughTheLLMStepAndStopWaitsForIt) {
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, true);
  // Outcomes are taken in request order: the first, with its 25 ms, is for the utterance ended by
  // the notice, the second for the words left over at the stop.
  llm->scriptCorrected(QStringLiteral("今日は晴れです"), 25);
  llm->scriptCorrected(QStringLiteral("最後"));
  llm->hold();
  start();
  // Both finals belong to one utterance, so they are joined into a single request when the
  // end-of-utterance notice arrives.
  online->deliverFromEngineThread({finalEvent(QStringLiteral("今日は"), 100), finalEvent(QStringLiteral("晴れ"), 50),
                                   noticeEvent(EngineNotice::Kind::endOfUtterance)});
  ASSERT_TRUE(spinUntil([&] { return llm->inFlight() == 1; }));
  online->deliverFromEngineThread({finalEvent(QStringLiteral("さいご"))});
  // The stop is started but not awaited, since it cannot finish while the LLM request is held;
  // awaiting it here would hang the test.
  auto stop = voice->stopStreaming();
  settle();
  EXPECT_TRUE(results.isEmpty());
  llm->release();  // the first commit; the one queued by the stop is held next
  llm->hold();
  // Two requests with one in flight means that the first has come back and the second is waiting,
  // so exactly one result is due at this point.
  ASSERT_TRUE(spinUntil([&] { return llm->requests().size() == 2 && llm->inFlight() == 1; }));
  EXPECT_EQ(results.size(), 1);
  llm->release();
  QCoro::waitFor(stop);
  ASSERT_EQ(texts(), (QStringList{QStringLiteral("今日は晴れです。\n"), QStringLiteral("最後。\n")}));
  // The latency is the mean of the two finals that made up the utterance: (100 + 50) / 2 = 75.
  EXPECT_EQ(results[0].sttLatencyMs, 75);
  ASSERT_TRUE(results[0].llmCorrection);
  EXPECT_EQ(results[0].llmCorrection->processingTimeMs, 25u);
  EXPECT_EQ(llm->requests().front().rawText, QStringLiteral("今日は晴れ"));
  EXPECT_EQ(llm->requests().front().mode, QStringLiteral("handsfree"));
  settle();
  // Finals also feed the live text, which grows within an utterance and starts afresh after a
  // commit. That is why the last entry holds only the new words.
  EXPECT_EQ(partials, (QStringList{QStringLiteral("今日は"), QStringLiteral("今日は晴れ"), QStringLiteral("さいご")}));
}

TEST_F(HandsFreeTest, CancelDuringTheLLMStepDeliversNothing) {
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, true);
  llm->scriptCorrected(QStringLiteral("never"));
  llm->hold();
  start();
  online->deliverFromEngineThread({finalEvent(QStringLiteral("text")), noticeEvent(EngineNotice::Kind::endOfUtterance)});
  ASSERT_TRUE(spinUntil([&] { return llm->inFlight() == 1; }));
  // The cancel comes while the request is held. The fake still returns its text after the release,
  // so the service itself has to drop the late answer.
  voice->cancelRecording();
  llm->release();
  settle();
  EXPECT_TRUE(results.isEmpty());
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
}

TEST_F(HandsFreeTest, EditModeCommitsTheWholeInstructionOnlyTrimmed) {
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, true);
  start(/*editMode=*/true);
  // The end-of-utterance notice falls between the two finals and must not split them. The filler
  // word and the full stop stay as spoken; only the outer spaces go, and no line break is added.
  // The partial is never shown.
  online->deliverFromEngineThread({partialEvent(QStringLiteral("hidden")), finalEvent(QStringLiteral(" えーと、")),
                                   noticeEvent(EngineNotice::Kind::endOfUtterance), finalEvent(QStringLiteral("丁寧に。 "))});
  QCoro::waitFor(voice->stopStreaming());
  EXPECT_EQ(texts(), QStringList{QStringLiteral("えーと、丁寧に。")});
  EXPECT_TRUE(llm->requests().isEmpty());
  settle();
  EXPECT_TRUE(partials.isEmpty());
}

// --- fall-back -------------------------------------------------------------------------------------------------

TEST_F(HandsFreeTest, UnavailableMidSessionFlushesOnceThenContinuesLocallyChunkByChunk) {
  useOnlineEngine();
  setBool(SettingsKey::llmCorrectionEnabled, true);
  llm->scriptCorrected(QStringLiteral("online part"));
  start();
  // The final has not been committed when the relay gives up. It is flushed through the LLM once,
  // ahead of anything the local engine says.
  online->deliverFromEngineThread({finalEvent(QStringLiteral("online part")),
                                   noticeEvent(EngineNotice::Kind::unavailable),
                                   noticeEvent(EngineNotice::Kind::ended, false)});
  ASSERT_TRUE(spinUntil([&] { return local->streamsOpened == 1; }));
  capture.deliver(block(5));
  EXPECT_EQ(local->streamedSamples(), block(5));  // live audio follows the engine without a new handler
  // No end-of-utterance notice follows: after the switch each final is a result of its own,
  // although the LLM setting is still on.
  local->deliverFromEngineThread({finalEvent(QStringLiteral("local one")), finalEvent(QStringLiteral("local two"))});
  QCoro::waitFor(voice->stopStreaming());
  EXPECT_EQ(texts(), (QStringList{QStringLiteral("online part。\n"), QStringLiteral("local one。\n"),
                                  QStringLiteral("local two。\n")}));
  EXPECT_EQ(llm->requests().size(), 1);  // the local chunks get no correction
  EXPECT_TRUE(streamEnds.empty());        // the abandoned stream's end does not end the dictation
  EXPECT_EQ(engineChanges, std::vector<EngineKind>{EngineKind::parlet});
  EXPECT_TRUE(logged(QStringLiteral("Switched to the local engine mid-session (relay unavailable)")));
}

// Joins one block per value in the given order, so joined({3, 4}) is block 3 followed by block 4.
std::vector<float> joined(std::initializer_list<float> values) {
  std::vector<float> out;
  for (float v : values) {
    const auto b = block(v);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST_F(HandsFreeTest, FallBackReplaysToTheLocalStreamTheAudioSinceTheLastOnlineFinal) {
  useOnlineEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  capture.deliver(block(1));  // before the stream opens
  ASSERT_TRUE(voice->startStreaming([this](RecognitionResult r) { results << r; }));
  capture.deliver(block(2));
  // This final accounts for blocks 1 and 2, so they are no longer needed for a replay; what is
  // kept starts again with block 3.
  online->deliverFromEngineThread({finalEvent(QStringLiteral("one two"))});
  capture.deliver(block(3));
  capture.deliver(block(4));
  online->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::unavailable)});
  // Block 5 falls into the gap: it still goes to the online stream and is also kept, so the local
  // stream gets 3, 4 and 5 as the replay and then 6 live.
  capture.deliver(block(5));  // before the local stream opens
  ASSERT_TRUE(spinUntil([&] { return local->streamsOpened == 1; }));
  capture.deliver(block(6));
  EXPECT_EQ(online->streamedSamples(), joined({1, 2, 3, 4, 5}));
  EXPECT_EQ(local->streamedSamples(), joined({3, 4, 5, 6}));  // in order, each block once
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, AudioKeptWithoutAFinalIsBoundedToTheNewestTwoMinutes) {
  useOnlineEngine();
  start();
  const size_t second = VoiceInputService::kSampleRate;
  // Each block is one second long and filled with its own number, so the value of a sample tells
  // which second it came from. Of 131 seconds 120 are kept, which drops the first 11.
  for (int i = 1; i <= 131; ++i) capture.deliver(block(static_cast<float>(i), second));
  online->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::unavailable)});
  ASSERT_TRUE(spinUntil([&] { return local->streamsOpened == 1; }));
  const std::vector<float> replayed = local->streamedSamples();
  ASSERT_EQ(replayed.size(), VoiceInputService::kMaxKeptStreamSamples);
  EXPECT_EQ(replayed.front(), 12.f);  // seconds 12 to 131
  EXPECT_EQ(replayed.back(), 131.f);
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, RelayGivingUpAfterTheStopLeavesTheWholeSessionToTheLocalEngine) {
  useOnlineEngine();
  // Both engines hold back the end of their streams until released, which lets the test place the
  // relay's failure after the stop has begun but before it has finished.
  online->holdCompletion = true;
  local->holdCompletion = true;
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  capture.deliver(block(1));
  ASSERT_TRUE(voice->startStreaming([this](RecognitionResult r) { results << r; }));
  capture.deliver(block(2));
  // A partial commits nothing and releases no audio, so blocks 1 and 2 both remain for the replay.
  online->deliverFromEngineThread({partialEvent(QStringLiteral("never final"))});
  auto stop = voice->stopStreaming();
  settle();
  online->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::unavailable),
                                   noticeEvent(EngineNotice::Kind::ended, false)});
  online->release();
  // The pending stop carries over to the local engine: its stream gets the replay and is then
  // asked to finish as well.
  ASSERT_TRUE(spinUntil([&] { return local->finishCalls == 1; }));
  EXPECT_EQ(local->streamedSamples(), joined({1, 2}));
  // The final arrives before the local stream is released, so the stop has to deliver it before it
  // completes.
  local->deliverFromEngineThread({finalEvent(QStringLiteral("said before the stop"))});
  local->release();
  QCoro::waitFor(stop);
  EXPECT_EQ(texts(), QStringList{QStringLiteral("said before the stop。\n")});
  EXPECT_TRUE(streamEnds.empty());
  EXPECT_EQ(engineChanges, std::vector<EngineKind>{EngineKind::parlet});
  EXPECT_EQ(voice->captureOwner(), VoiceInputService::CaptureOwner::none);
}

TEST_F(HandsFreeTest, FallBackThatCannotOpenTheLocalStreamEndsTheDictation) {
  useOnlineEngine();
  local->streamResult = engine::engineFailure(DictationAppError::recognitionFailed(QStringLiteral("Engine not connected")));
  start();
  // The online engine sends no end notice here, so the end reported below comes from the service
  // once the local stream has been refused. When the fall-back works, no end is reported at all.
  online->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::unavailable)});
  ASSERT_TRUE(spinUntil([&] { return !streamEnds.empty(); }));
  EXPECT_EQ(streamEnds, std::vector<bool>{true});
  voice->cancelRecording();
}

TEST_F(HandsFreeTest, DictionaryNoticeAfterTwoSecondsClearedByTheFirstResult) {
  useLocalEngine();
  setBool(SettingsKey::glossaryEnabled, true);
  GlossaryEntry entry;
  entry.word = QStringLiteral("Sorvane");
  // The entry is stored before the start, so the session begins with a dictionary to prepare.
  settings.writeGlossaryJSON({entry}, QStringLiteral("settings.glossaryEntries"));
  start();
  // The clock moves only by these calls, so the limit can be tested exactly: nothing at 1999 ms,
  // the notice at 2000 ms.
  scheduler.advance(std::chrono::milliseconds(1999));
  settle();
  EXPECT_TRUE(statuses.empty());
  scheduler.advance(std::chrono::milliseconds(1));
  settle();
  local->deliverFromEngineThread({finalEvent(QStringLiteral("a"))});
  settle();
  // The empty status is the clearing of the notice by the first result, reported as a second
  // change.
  EXPECT_EQ(statuses, (std::vector<std::optional<VoiceSessionStatus>>{VoiceSessionStatus::preparingDictionary,
                                                                       std::nullopt}));
  voice->cancelRecording();
}

}  // namespace
}  // namespace sorvane::test
