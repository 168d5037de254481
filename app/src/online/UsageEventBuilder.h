#pragma once
// The usage record of one dictation: when it started and stopped, the engine, the target application, how many
// recognised segments and characters it produced and what the LLM steps did. The application delegate makes one
// per dictation, adds each delivered result, and finishes it once; build() turns it into the UsageEvent that the
// usage reporter sends.
//
// Threads: a main-thread object.

#include "src/core/Types.h"

#include "platform/Logger.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace sorvane {

namespace online {
class RelayConfig;
}

class UsageEventBuilder {
 public:
  // The application in front other than this one, when there is one (read by captureTargetApp()).
  using FrontmostApplication = std::function<std::optional<FocusedAppInfo>()>;

  // The provider an event names once the dictation made a language-model call.
  static inline const QString kLLMProvider = QStringLiteral("onlineGemini");

  // `relay` (outlives the builder) gives the event's client version and id; none: both empty (an edition without
  // the relay has no user hash either, so it builds no event).
  UsageEventBuilder(QDateTime startedAt, std::optional<QString> userHash, EngineKind engine,
                    FrontmostApplication frontmost = {}, const online::RelayConfig* relay = nullptr,
                    platform::SystemLog& log = platform::SystemLog::standard());

  const QDateTime& startedAt() const { return startedAt_; }
  const std::optional<QDateTime>& recordingStoppedAt() const { return recordingStoppedAt_; }
  const QString& sessionId() const { return sessionId_; }
  EngineKind engine() const { return engine_; }
  int64_t segmentCount() const { return segmentCount_; }
  int64_t characterCount() const { return characterCount_; }
  uint64_t processingTimeMs() const { return processingTimeMs_; }
  void addProcessingTime(uint64_t ms) { processingTimeMs_ = saturated(processingTimeMs_ + ms, processingTimeMs_); }
  bool isFinalized() const { return isFinalized_; }
  void setFinalized(bool finalized) { isFinalized_ = finalized; }
  // The target application; its name may be empty.
  const FocusedAppInfo& appInfo() const { return appInfo_; }
  int64_t llmCallCount() const { return llmCallCount_; }
  int64_t llmCharsIn() const { return llmCharsIn_; }
  int64_t llmCharsOut() const { return llmCharsOut_; }
  const QList<int64_t>& latencies() const { return latencies_; }

  // Keeps the first stop time.
  void markRecordingStopped(const QDateTime& at);
  // Once per builder: the frontmost application other than this one becomes appInfo.
  void captureTargetApp();
  // One recognised segment; a negative count counts as 0, a latency counts only when above 0.
  void recordSegment(int64_t characters, std::optional<int64_t> sttLatencyMs);
  void recordLLMCall(int64_t charsIn, int64_t charsOut, int64_t processingTimeMs);
  // Any kind other than the online engine also forgets the collected latencies.
  void setEngine(EngineKind engine);
  // (recording stop, else `endedAt`) − start, at least 0.
  int64_t audioDurationMs(const QDateTime& endedAt) const;
  // The event, or none (logged at debug level) without segments or without a user hash.
  std::optional<UsageEvent> build(const QDateTime& endedAt) const;

 private:
  static uint64_t saturated(uint64_t sum, uint64_t before) { return sum < before ? UINT64_MAX : sum; }

  QDateTime startedAt_;
  std::optional<QString> userHash_;
  EngineKind engine_;
  FrontmostApplication frontmost_;
  const online::RelayConfig* relay_;
  platform::Logger logger_;
  QString sessionId_;
  std::optional<QDateTime> recordingStoppedAt_;
  int64_t segmentCount_ = 0;
  int64_t characterCount_ = 0;
  uint64_t processingTimeMs_ = 0;
  bool isFinalized_ = false;
  bool appCaptured_ = false;
  FocusedAppInfo appInfo_;
  QList<int64_t> latencies_;
  int64_t llmCallCount_ = 0;
  int64_t llmCharsIn_ = 0;
  int64_t llmCharsOut_ = 0;
  int64_t llmProcessingTimeMs_ = 0;
};

}  // namespace sorvane
