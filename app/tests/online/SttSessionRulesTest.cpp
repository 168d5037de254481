/*
 * Checks two functions by direct calls, without a session, socket or clock: closeDisposition,
 * which decides what a close means for the session, and streamEvent, which turns an inbound frame
 * into an event or nothing.
 */
#include "src/online/SttSessionRules.h"

#include <gtest/gtest.h>

namespace sorvane::online {
namespace {

using Kind = SttCloseDisposition::Kind;

TEST(SttSessionRulesTest, EveryCloseOfARunningSessionHasItsDispositionBeforeAndAfterFiveReconnects) {
  using enum SttCloseReason;
  struct Row {
    SttCloseReason reason;
    SttCloseDisposition withinLimit;  // at most four reconnects so far
    SttCloseDisposition beyond;       // five
  };
  const SttCloseDisposition quietEnd{Kind::end, false};
  const SttCloseDisposition userFacingEnd{Kind::end, true};
  // The third flag sets giving up apart from an ordinary end with an error.
  const SttCloseDisposition gaveUp{Kind::end, true, true};
  // At five reconnects the reasons that would reconnect or fall back change to giving up; the
  // others end the same way at each count tested.
  const Row rows[] = {
      {normal, quietEnd, quietEnd},
      {authRejected, userFacingEnd, userFacingEnd},
      {frameTooLarge, userFacingEnd, userFacingEnd},
      {upstreamFailure, userFacingEnd, userFacingEnd},
      {maxDuration, {Kind::reconnect}, gaveUp},
      {silenceTimeout, quietEnd, quietEnd},
      {upstreamQuota, {Kind::fallBack}, gaveUp},
      {serverShutdown, {Kind::reconnect}, gaveUp},
      {abnormal, {Kind::fallBack}, gaveUp},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(closeReasonName(row.reason).toStdString());
    // The flags are stopped, then finishing. Counts 0 and 4 are the two edges below the limit, and
    // 5 is the first at it.
    EXPECT_EQ(closeDisposition(row.reason, false, false, 0), row.withinLimit);
    EXPECT_EQ(closeDisposition(row.reason, false, false, 4), row.withinLimit);
    EXPECT_EQ(closeDisposition(row.reason, false, false, 5), row.beyond);
    // A stopped session ignores every close; a finishing one completes on any close.
    EXPECT_EQ(closeDisposition(row.reason, true, true, 5), SttCloseDisposition{Kind::ignore});
    // Finishing takes precedence over the limit, so even five reconnects do not turn this into a
    // give-up.
    EXPECT_EQ(closeDisposition(row.reason, false, true, 5), SttCloseDisposition{Kind::complete});
  }
}

TEST(SttSessionRulesTest, FramesBecomeEventsForTheSessionsHandler) {
  // Processing time is unsigned and latency signed, so a latency of -5 gives processing time 0
  // while the latency itself stays -5.
  const auto finalOf = [](QString text, uint32_t processing, std::optional<int64_t> latency) {
    RecognitionResult result;
    result.text = text;
    result.processingTimeMs = processing;
    result.engineScalarCount = text.trimmed().size();
    result.sttLatencyMs = latency;
    return EngineStreamEvent{EngineStreamEvent::Final{result, latency}};
  };
  struct Row {
    const char* name;
    SttInboundFrame frame;
    std::optional<EngineStreamEvent> event;
  };
  // An empty partial is still an event, whereas an empty final gives none, even with a latency.
  const Row rows[] = {
      {"partial", SttInboundFrame::result("hel", false), EngineStreamEvent{EngineStreamEvent::Partial{"hel"}}},
      {"empty partial", SttInboundFrame::result("", false), EngineStreamEvent{EngineStreamEvent::Partial{""}}},
      {"final with latency", SttInboundFrame::result("hello", true, 420), finalOf("hello", 420, 420)},
      {"final without latency", SttInboundFrame::result("hello", true), finalOf("hello", 0, std::nullopt)},
      {"final with a negative latency", SttInboundFrame::result("hi", true, -5), finalOf("hi", 0, -5)},
      {"empty final", SttInboundFrame::result("", true, 12), std::nullopt},
      {"end of utterance", SttInboundFrame::of(SttInboundFrame::Kind::endOfUtterance),
       EngineStreamEvent{EngineNotice{EngineNotice::Kind::endOfUtterance}}},
      {"completion marker", SttInboundFrame::of(SttInboundFrame::Kind::completionMarker), std::nullopt},
      {"error", SttInboundFrame::error("quota", "out"), std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(streamEvent(row.frame), row.event) << row.name;
  }
  // The scalar count leaves out trailing newlines only.
  const auto multiline = streamEvent(SttInboundFrame::result("a\nb\n\n", true));
  ASSERT_TRUE(multiline);
  // Five characters less the two trailing newlines leave `a`, the inner newline and `b`.
  EXPECT_EQ(std::get<EngineStreamEvent::Final>(multiline->value).result.engineScalarCount, 3);
}

}  // namespace
}  // namespace sorvane::online
