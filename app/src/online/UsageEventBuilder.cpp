#include "src/online/UsageEventBuilder.h"

#include "platform/Logger.h"

#include <QUuid>

#include <algorithm>
#include <limits>

namespace sorvane {

namespace {

uint32_t toUInt32(int64_t value) {
  return static_cast<uint32_t>(std::clamp<int64_t>(value, 0, std::numeric_limits<uint32_t>::max()));
}

int64_t nonNegative(int64_t value) { return std::max<int64_t>(value, 0); }

int64_t saturatingAdd(int64_t a, int64_t b) {
  if (b > 0 && a > std::numeric_limits<int64_t>::max() - b) return std::numeric_limits<int64_t>::max();
  return a + b;
}

// The median of the latencies: the middle one, or the rounded-up mean of the two middle ones; 0 when none.
int64_t medianOf(std::vector<int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  if (values.size() % 2 == 1) return values[middle];
  return (values[middle - 1] + values[middle] + 1) / 2;
}

QString engineName(EngineKind kind) {
  return kind == EngineKind::speechmatics ? QStringLiteral("speechmatics") : QStringLiteral("parlet");
}

}  // namespace

UsageEventBuilder::UsageEventBuilder(QDateTime startedAt, std::optional<QString> userHash, EngineKind engine,
                                     FrontmostApplication frontmost, ClientInfo client)
    : startedAt_(std::move(startedAt)),
      userHash_(std::move(userHash)),
      engine_(engine),
      frontmost_(std::move(frontmost)),
      client_(std::move(client)),
      sessionId_(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()) {}

void UsageEventBuilder::markRecordingStopped(const QDateTime& at) {
  if (!recordingStoppedAt_) recordingStoppedAt_ = at;
}

void UsageEventBuilder::captureTargetApp() {
  if (appCaptured_) return;
  appCaptured_ = true;
  if (!frontmost_) return;
  if (auto app = frontmost_()) appInfo_ = std::move(*app);
}

void UsageEventBuilder::recordSegment(int64_t characters, std::optional<int64_t> sttLatencyMs) {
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
  if (engine != EngineKind::speechmatics) latencies_.clear();
}

int64_t UsageEventBuilder::audioDurationMs(const QDateTime& endedAt) const {
  const QDateTime& end = recordingStoppedAt_ ? *recordingStoppedAt_ : endedAt;
  return std::max<int64_t>(startedAt_.msecsTo(end), 0);
}

std::optional<UsageEvent> UsageEventBuilder::build(const QDateTime& endedAt) const {
  const platform::Logger log(QStringLiteral("UsageEventBuilder"));
  if (segmentCount_ == 0) {
    log.info("Skip UsageEvent — no recognized segments");
    return std::nullopt;
  }
  if (!userHash_) {
    log.info("Skip UsageEvent — user_hash unavailable");
    return std::nullopt;
  }
  UsageEvent event;
  event.userHash = *userHash_;
  event.sessionId = sessionId_;
  event.startedAt = startedAt_;
  event.endedAt = endedAt;
  event.characterCount = toUInt32(characterCount_);
  event.audioDurationMs = toUInt32(audioDurationMs(endedAt));
  event.processingTimeMs = toUInt32(static_cast<int64_t>(std::min<uint64_t>(processingTimeMs_, INT64_MAX)));
  event.engine = engineName(engine_);
  event.appBundleId = appInfo_.bundleIdentifier;
  event.appName = appInfo_.appName;
  event.clientVersion = client_.clientVersion;
  event.clientId = client_.clientId;
  event.segmentCount = toUInt32(segmentCount_);
  event.sttStreamLatencyMs = toUInt32(medianOf(latencies_));
  event.llmProvider = client_.llmProvider;
  event.llmCallCount = toUInt32(llmCallCount_);
  event.llmCharsIn = toUInt32(llmCharsIn_);
  event.llmCharsOut = toUInt32(llmCharsOut_);
  event.llmProcessingTimeMs = toUInt32(llmProcessingTimeMs_);
  return event;
}

}  // namespace sorvane
