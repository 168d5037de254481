// The contract's error texts and the capability query, through the scripted engine that callers' tests use.
#include "engine/FakeSpeechEngine.h"

#include <QCoro/QCoroTask>
#include <QCoreApplication>
#include <gtest/gtest.h>

namespace sorvane::engine {
namespace {

// Each alternative of EngineError goes through the same describe(): application errors get a
// prefix per kind, an RpcStatus its code name, and a PlatformError only its own message, so the
// number 13 does not appear in the text.
TEST(SpeechEngineErrors, DescribeEachKindOfError) {
  struct Case {
    EngineError error;
    QString text;
  };
  const Case cases[] = {
      {DictationAppError::recognitionFailed("Engine not connected"), "Recognition failed: Engine not connected"},
      {DictationAppError::modelLoadFailed("parlet binary not found in bundle"),
       "Model load failed: parlet binary not found in bundle"},
      {RpcStatus{RpcStatus::unavailable, "failed to connect to all addresses"},
       "UNAVAILABLE: failed to connect to all addresses"},
      {RpcStatus{RpcStatus::outOfRange, "too big"}, "OUT_OF_RANGE: too big"},
      {RpcStatus{RpcStatus::unauthenticated, "no"}, "UNAUTHENTICATED: no"},
      {RpcStatus{42, "odd"}, "CODE(42): odd"},
      {PlatformError{13, "chmod /x: Permission denied"}, "chmod /x: Permission denied"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.error), c.text);
}

// A caller holds only a SpeechEngine& and learns from the returned pointer whether whole
// recordings can be transcribed; nullptr means it has to stream instead.
TEST(SpeechEngineCapability, OnlyBufferedEnginesAnswerTheQuery) {
  FakeSpeechEngine local(EngineKind::parlet, true);
  FakeSpeechEngine online(EngineKind::speechmatics, false, true);
  SpeechEngine& a = local;
  SpeechEngine& b = online;
  EXPECT_EQ(a.bufferedTranscribing(), &local);
  EXPECT_EQ(b.bufferedTranscribing(), nullptr);
  EXPECT_TRUE(b.producesPartialResults());
}

TEST(SpeechEngineCapability, FakeDropsAudioOutsideAStream) {
  // QCoreApplication keeps a reference to argc, so the variable is declared first and outlives
  // app. The application object is there for the event loop that QCoro::waitFor runs.
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  FakeSpeechEngine engine;
  // Three chunks with distinct values: 1.0 before the start, 2.0 during the stream, 3.0 after the
  // finish. Just 2.0 may be recorded.
  engine.sendAudio({1.0f});
  ASSERT_TRUE(engine.startStreaming(15, {}, [](EngineStreamEvent) {}));
  engine.sendAudio({2.0f});
  engine.finishStreaming();
  engine.sendAudio({3.0f});
  EXPECT_TRUE(QCoro::waitFor(engine.waitForCompletion()));
  ASSERT_EQ(engine.sentAudio().size(), 1);
  EXPECT_EQ(engine.sentAudio()[0], AudioSamples{2.0f});
}

}  // namespace
}  // namespace sorvane::engine
