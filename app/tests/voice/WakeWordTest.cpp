#include "TestGate.h"
#include "VoiceServiceFixture.h"

#include "QtPrinters.h"

namespace sorvane::test {
namespace {

using Owner = VoiceInputService::CaptureOwner;

class WakeWordTest : public VoiceServiceTest {};

TEST_F(WakeWordTest, PhraseInsideASentenceIsDetectedOnceAndNeverLogged) {
  voice->startWakeWordListening();
  ASSERT_TRUE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::wakeWord);
  EXPECT_EQ(local->streamsOpened, 1);
  capture.deliver(block(1));
  EXPECT_EQ(local->streamedSamples(), block(1));
  local->deliverFromEngineThread({partialEvent(QStringLiteral("ディクテーション")),
                                  finalEvent(QStringLiteral("ねえ、今日は")),
                                  finalEvent(QStringLiteral("えっと、でぃくてーしょん開始")),
                                  finalEvent(QStringLiteral("ディクテーション"))});
  settle();
  EXPECT_EQ(wakeWords, 1);  // the listener stopped at the first match
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::none);
  EXPECT_FALSE(capture.isStarted());  // stopped before the report: the dictation starts it itself
  for (const auto& r : log.records()) {
    EXPECT_FALSE(r.message.contains(QStringLiteral("今日"))) << r.message.toStdString();
  }
}

TEST_F(WakeWordTest, DetectionWithStandbyKeepsTheCaptureAndDropsThePreRoll) {
  voice->setPreRollStandby(true);
  EXPECT_EQ(voice->captureOwner(), Owner::standby);
  ASSERT_TRUE(capture.isStarted());
  voice->startWakeWordListening();
  capture.deliver(block(1));
  local->deliverFromEngineThread({finalEvent(QStringLiteral("ディクテーション"))});
  settle();
  EXPECT_EQ(wakeWords, 1);
  EXPECT_TRUE(capture.isStarted());
  EXPECT_EQ(voice->captureOwner(), Owner::standby);
  EXPECT_TRUE(logged(QStringLiteral("Wake word listening stopped (keepsCapture=true)")));
  // The wake phrase does not lead the coming dictation.
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(false, false)));
  EXPECT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  EXPECT_TRUE(local->transcribed.isEmpty());
}

// The idle capture's start is awaited: a stop or a take-over meanwhile is not undone when the start ends.
TEST_F(WakeWordTest, IdleCaptureStartsThatEndAfterAStopOrATakeOverLeaveTheNewState) {
  TestGate gate;
  capture.beforeBackgroundStart = [&gate]() -> QCoro::Task<> { co_await gate.wait(); };

  gate.hold();
  voice->startWakeWordListening();
  EXPECT_FALSE(voice->isWakeWordListening()) << "listening begins with the capture";
  voice->stopWakeWordListening();
  const int abortsBefore = local->abortCalls;
  gate.release();
  settle();
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_FALSE(capture.isStarted());
  EXPECT_EQ(voice->captureOwner(), Owner::none);
  EXPECT_EQ(local->abortCalls, abortsBefore + 1) << "its stream is closed";

  gate.hold();
  voice->setPreRollStandby(true);
  voice->setPreRollStandby(false);
  gate.release();
  settle();
  EXPECT_FALSE(capture.isStarted());
  EXPECT_EQ(voice->captureOwner(), Owner::none);

  // A dictation that takes the capture while the listener's start is pending keeps it, and its audio.
  gate.hold();
  voice->startWakeWordListening();
  auto starting = voice->startRecording(/*livePushToTalk=*/false, false);
  const int abortsAtTakeOver = local->abortCalls;
  gate.release();
  ASSERT_TRUE(QCoro::waitFor(starting));
  settle();
  EXPECT_EQ(local->abortCalls, abortsAtTakeOver) << "the dictation's engine is left alone";
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::session);
  ASSERT_TRUE(capture.isStarted());
  capture.deliver(block(1));
  EXPECT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  ASSERT_EQ(local->transcribed.size(), 1);
  EXPECT_EQ(local->transcribed.front(), block(1));
}

TEST_F(WakeWordTest, ResultOfAnEarlierListenerIsIgnored) {
  voice->startWakeWordListening();
  // The final is on its way to the main thread when the listener restarts.
  local->deliverFromEngineThread({finalEvent(QStringLiteral("ディクテーション"))});
  voice->stopWakeWordListening();
  voice->startWakeWordListening();
  settle();
  EXPECT_EQ(wakeWords, 0);
  EXPECT_TRUE(voice->isWakeWordListening());
}

TEST_F(WakeWordTest, NotReadyEngineRollsTheClaimBack) {
  voice->setPreRollStandby(true);
  local->setReady(false);
  voice->startWakeWordListening();
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::standby);
  EXPECT_EQ(local->streamsOpened, 0);
}

TEST_F(WakeWordTest, StandbyWishDuringASessionOnlyRecordsIt) {
  useLocalEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  voice->setPreRollStandby(true);
  EXPECT_EQ(voice->captureOwner(), Owner::session);
  EXPECT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  EXPECT_EQ(voice->captureOwner(), Owner::none);  // the owner arms the standby again
}

// A buffered push-to-talk has no session object, but while it records (or its stop awaits the engine) it runs and
// keeps the microphone; only a session owner whose capture ended without the session is stuck.
TEST_F(WakeWordTest, OnlyAStuckSessionOwnerIsReleasedByTheNextListenerStart) {
  const QString stuck = QStringLiteral("Capture owner stuck on .session with no session in flight — releasing");
  useLocalEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));  // owner session, buffered: no session object in flight
  voice->startWakeWordListening();
  EXPECT_EQ(voice->captureOwner(), Owner::session) << "a running recording is never stuck";
  EXPECT_TRUE(capture.isStarted());
  EXPECT_FALSE(logged(stuck));

  capture.stop();  // the capture ended, the session never learnt of it
  voice->startWakeWordListening();
  EXPECT_EQ(voice->captureOwner(), Owner::none);
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_TRUE(logged(stuck));
}

// The listener's stream ending (the engine died) is its failure: it stops listening rather than claim to hear, and
// comes back, with the standby, once the engine is ready again.
TEST_F(WakeWordTest, EndedStreamStopsTheListenerAndTheEngineReturnArmsItAgain) {
  voice->setPreRollStandby(true);
  voice->wakeWordDesired = true;
  voice->startWakeWordListening();
  ASSERT_TRUE(voice->isWakeWordListening());
  local->deliverFromEngineThread({noticeEvent(EngineNotice::Kind::ended, true)});
  settle();
  EXPECT_FALSE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::standby);
  EXPECT_TRUE(logged(QStringLiteral("Wake word stream ended — listening stopped until the engine is back")));

  voice->localEngineReadinessChanged(false);
  EXPECT_FALSE(voice->isWakeWordListening());
  voice->localEngineReadinessChanged(true);
  EXPECT_TRUE(voice->isWakeWordListening());
  EXPECT_EQ(local->streamsOpened, 2);
  EXPECT_EQ(voice->captureOwner(), Owner::wakeWord);
  EXPECT_TRUE(statuses.empty()) << "no session, nothing shown";
}

TEST_F(WakeWordTest, EngineAwayDuringASessionShowsReconnectingUntilItIsBack) {
  useLocalEngine();
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  voice->localEngineReadinessChanged(false);
  voice->localEngineReadinessChanged(true);
  settle();
  EXPECT_EQ(statuses, (std::vector<std::optional<VoiceSessionStatus>>{VoiceSessionStatus::reconnecting, std::nullopt}));
  EXPECT_EQ(voice->captureOwner(), Owner::session) << "the return arms no idle capture inside a session";

  // A session started while the engine is away says so at once, until it ends.
  statuses.clear();
  EXPECT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  local->setReady(false);
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  settle();
  EXPECT_EQ(statuses, (std::vector<std::optional<VoiceSessionStatus>>{VoiceSessionStatus::reconnecting}));
  voice->cancelRecording();
  settle();
  EXPECT_EQ(statuses.back(), std::nullopt);
}

TEST_F(WakeWordTest, StandbyPreRollLeadsTheSessionBuffer) {
  useLocalEngine();
  voice->setPreRollStandby(true);
  capture.deliver(block(9, 800));  // heard before the key went down
  ASSERT_TRUE(QCoro::waitFor(voice->startRecording(true, false)));
  capture.deliver(block(1));
  local->transcribeResult = std::optional<RecognitionResult>(RecognitionResult{QStringLiteral("x"), 0, 1, {}, {}});
  ASSERT_TRUE(QCoro::waitFor(voice->stopAndTranscribe()));
  ASSERT_EQ(local->transcribed.size(), 1);
  std::vector<float> expected = block(9, 800);
  const auto one = block(1);
  expected.insert(expected.end(), one.begin(), one.end());
  EXPECT_EQ(local->transcribed[0], expected);
  EXPECT_TRUE(logged(QStringLiteral("Pre-roll prepended (800 samples)")));
}

TEST_F(WakeWordTest, RestartReopensTheIdleOwnersWithTheSameWishes) {
  voice->setPreRollStandby(true);
  voice->wakeWordDesired = true;
  voice->startWakeWordListening();
  const int starts = capture.startCount();
  voice->restartIdleCapture();
  EXPECT_TRUE(voice->isWakeWordListening());
  EXPECT_EQ(voice->captureOwner(), Owner::wakeWord);
  EXPECT_GT(capture.startCount(), starts);
  EXPECT_EQ(local->streamsOpened, 2);

  voice->stopWakeWordListening();
  voice->setPreRollStandby(false);
  const int again = capture.startCount();
  voice->restartIdleCapture();  // nothing idle holds the microphone
  EXPECT_EQ(capture.startCount(), again);
}

}  // namespace
}  // namespace sorvane::test
