/*
 * Turns a connection's end and a relay frame into values the session can act on, without keeping
 * state. The caller passes in the session's flags and its reconnect count, so the outcome depends
 * on the arguments alone. In closeDisposition the order of the tests is the rule: session state
 * outranks the close reason.
 */
#include "src/online/SttSessionRules.h"

#include "src/core/TextLimits.h"

namespace sorvane::online {

SttCloseDisposition closeDisposition(SttCloseReason reason, bool isStopped, bool isFinishing, int reconnectAttempt) {
  using Kind = SttCloseDisposition::Kind;
  if (isStopped) return {Kind::ignore};
  if (isFinishing) return {Kind::complete};
  switch (reason) {
    case SttCloseReason::maxDuration:
    case SttCloseReason::serverShutdown:
    case SttCloseReason::upstreamQuota:
    case SttCloseReason::abnormal:
      // The count is tested before the reason splits the group, so with a count of 4 maxDuration
      // still reconnects, while at 5 even upstreamQuota ends the session instead of falling back.
      if (reconnectAttempt >= kSttMaxReconnectAttempts) return {Kind::end, true, true};
      return {reason == SttCloseReason::maxDuration || reason == SttCloseReason::serverShutdown ? Kind::reconnect
                                                                                                : Kind::fallBack};
    case SttCloseReason::authRejected:
    case SttCloseReason::frameTooLarge:
    case SttCloseReason::upstreamFailure:
      return {Kind::end, true};
    case SttCloseReason::normal:
    case SttCloseReason::silenceTimeout:
      return {Kind::end, false};
  }
  return {Kind::end, true};
}

std::optional<EngineStreamEvent> streamEvent(const SttInboundFrame& frame) {
  switch (frame.kind) {
    case SttInboundFrame::Kind::result: {
      if (!frame.isFinal) return EngineStreamEvent{EngineStreamEvent::Partial{frame.text}};
      // This test follows the partial case, so an empty partial still reaches the handler.
      if (frame.text.isEmpty()) return std::nullopt;
      std::optional<int64_t> latency;
      if (frame.sttLatencyMs) latency = *frame.sttLatencyMs;
      RecognitionResult result;
      result.text = frame.text;
      // The sign is tested before the cast: -3 would otherwise become 4294967293. The result still
      // carries -3 as its latency.
      result.processingTimeMs = latency && *latency > 0 ? static_cast<uint32_t>(*latency) : 0;
      result.engineScalarCount = scalarCountIgnoringTrailingNewlines(frame.text);
      result.sttLatencyMs = latency;
      return EngineStreamEvent{EngineStreamEvent::Final{std::move(result), latency}};
    }
    case SttInboundFrame::Kind::endOfUtterance:
      return EngineStreamEvent{EngineNotice{EngineNotice::Kind::endOfUtterance}};
    case SttInboundFrame::Kind::error:
    case SttInboundFrame::Kind::completionMarker:
    case SttInboundFrame::Kind::ignored:
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace sorvane::online
