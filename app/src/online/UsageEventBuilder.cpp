/*
 * Collects the figures of one dictation and condenses them into a usage event. The recording
 * methods add to signed 64-bit totals that stop at their maximum instead of wrapping, and build()
 * narrows them to the event's 32-bit fields. build() changes nothing, so calling it again gives an
 * event with the same session id and the totals reached by then. A segment must have been recorded
 * before it, or there is no event.
 */
#include "src/online/UsageEventBuilder.h"

#include "src/online/MedianLatency.h"
#include "src/online/RelayConfig.h"

#include "platform/Logger.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace sorvane {

namespace {

// Clamping comes before the cast, so 5000000000 becomes 4294967295 and not the wrapped 705032704.
uint32_t toUInt32(int64_t value) {
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

int64_t nonNegative(int64_t value) { return std::max<int64_t>(value, 0); }

int64_t saturatingAdd(int64_t a, int64_t b) {
  // The room left is compared instead of the sum, because signed overflow is undefined. Only the
  // upper end is tested: callers pass 1 or a nonNegative() value as b.
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

}  // namespace

UsageEventBuilder::UsageEventBuilder(QDateTime startedAt, std::optional<QString> userHash, EngineKind engine,
                                     FrontmostApplication frontmost, const online::RelayConfig* relay,
                                     platform::SystemLog& log)
    : startedAt_(std::move(startedAt)),
      userHash_(std::move(userHash)),
      engine_(engine),
      frontmost_(std::move(frontmost)),
      relay_(relay),
      logger_(QStringLiteral("UsageEventBuilder"), log),
      sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces).toLower()) {}

void UsageEventBuilder::markRecordingStopped(const QDateTime& at) {
  if (!recordingStoppedAt_) recordingStoppedAt_ = at;
}

void UsageEventBuilder::captureTargetApp() {
  if (appCaptured_) return;
  // Set before the lookup, so a call that finds no application also uses up the one attempt, and
  // the event's application name then becomes "unknown".
  appCaptured_ = true;
  std::optional<FocusedAppInfo> app = frontmost_ ? frontmost_() : std::nullopt;
  if (!app) {
    logger_.debug("No frontmost application to record as target");
    return;
  }
  appInfo_ = std::move(*app);
}

void UsageEventBuilder::recordSegment(int64_t characters, std::optional<int64_t> sttLatencyMs) {
  // A segment with no characters still counts, which is enough for build() to produce an event.
  segmentCount_ = saturatingAdd(segmentCount_, 1);
  characterCount_ = saturatingAdd(characterCount_, nonNegative(characters));
  if (sttLatencyMs && *sttLatencyMs > 0) latencies_.push_back(*sttLatencyMs);
}

void UsageEventBuilder::recordLLMCall(int64_t charsIn, int64_t charsOut, int64_t processingTimeMs) {
  llmCallCount_ = saturatingAdd(llmCallCount_, 1);
  llmCharsIn_ = saturatingAdd(llmCharsIn_, nonNegative(charsIn));
  llmCharsOut_ = saturatingAdd(llmCharsOut_, nonNegative(charsOut));
  llmProcessingTimeMs_ = saturatingAdd(llmProcessingTimeMs_, nonNegative(processingTimeMs));
}

void UsageEventBuilder::setEngine(EngineKind engine) {
  engine_ = engine;
  // Latencies gathered earlier would otherwise enter the median of an event that names another
  // engine. Segment and character totals are kept.
  if (engine != EngineKind::speechmatics) latencies_.clear();
}

int64_t UsageEventBuilder::audioDurationMs(const QDateTime& endedAt) const {
  // Time after the recording stop is left out: a start at 10:00:00, a stop at 10:00:05 and an end
  // at 10:00:08 give 5000 ms, while the event's endedAt remains 10:00:08.
  const QDateTime& end = recordingStoppedAt_ ? *recordingStoppedAt_ : endedAt;
  return std::max<int64_t>(startedAt_.msecsTo(end), 0);
}

std::optional<UsageEvent> UsageEventBuilder::build(const QDateTime& endedAt) const {
  if (segmentCount_ == 0) {
    logger_.debug("Skip UsageEvent — no recognized segments");
    return std::nullopt;
  }
  if (!userHash_) {
    logger_.debug("Skip UsageEvent — user_hash unavailable");
    return std::nullopt;
  }
  UsageEvent event;
  event.userHash = *userHash_;
  event.sessionId = sessionId_;
  event.startedAt = startedAt_;
  event.endedAt = endedAt;
  event.characterCount = toUInt32(characterCount_);
  event.audioDurationMs = toUInt32(audioDurationMs(endedAt));
  // This total is unsigned, so it is capped before the signed cast; a larger value would turn
  // negative and be clamped to 0.
  event.processingTimeMs = toUInt32(static_cast<int64_t>(std::min<uint64_t>(processingTimeMs_, INT64_MAX)));
  event.engine = rawValue(engine_);
  event.appBundleId = appInfo_.bundleIdentifier;
  event.appName = appInfo_.appName.isEmpty() ? QStringLiteral("unknown") : appInfo_.appName;
  if (relay_) {
    event.clientVersion = relay_->clientVersion();
    event.clientId = relay_->clientId();
  }
  event.segmentCount = toUInt32(segmentCount_);
  event.sttStreamLatencyMs = toUInt32(medianLatency(latencies_));
  event.llmProvider = llmCallCount_ > 0 ? kLLMProvider : QString();
  event.llmCallCount = toUInt32(llmCallCount_);
  event.llmCharsIn = toUInt32(llmCharsIn_);
  event.llmCharsOut = toUInt32(llmCharsOut_);
  event.llmProcessingTimeMs = toUInt32(llmProcessingTimeMs_);
  return event;
}

}  // namespace sorvane
