#pragma once
// The online speech engine: recognition through the relay's speech stream, with partial results, for live
// dictation only (it cannot transcribe a whole buffer). Every streaming call goes to its SttSessionController; the
// engine keeps no state of its own. start() only checks that the relay configuration is complete; no connection is
// made before a stream starts.
//
// Threads: the main thread, except sendAudio() (any thread). Events reach the handler from the main loop, never
// inside a call to the engine; completion waiters resume by a queued call.

#include "src/engine/SpeechEngine.h"
#include "src/online/RelayConfig.h"
#include "src/online/SttSessionController.h"

#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QObject>

namespace sorvane::online {

class OnlineSpeechEngine final : public QObject, public engine::SpeechEngine {
  Q_OBJECT

 public:
  static inline const QString kIncompleteConfigurationMessage = QStringLiteral("リレーの接続設定が未注入です");

  // `config`, `tickets`, `scheduler` and `log` outlive the engine; `connections` makes each stream's socket
  // (WebSocketSttConnection when empty).
  OnlineSpeechEngine(const RelayConfig& config, SttTicketSource& tickets, platform::Scheduler& scheduler,
                     SttSessionController::ConnectionFactory connections = {},
                     platform::SystemLog& log = platform::SystemLog::standard());
  ~OnlineSpeechEngine() override;

  EngineKind kind() const override { return EngineKind::speechmatics; }
  bool isReady() const override { return true; }
  bool producesPartialResults() const override { return true; }

  // Fails with modelLoadFailed while the relay configuration is incomplete; checked at every call.
  QCoro::Task<engine::EngineResult<void>> start() override;
  void stop() override;
  // The glossary as the additional vocabulary of the next connections (none when no entry is usable).
  QCoro::Task<engine::EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) override;
  // The hang-over frame count is the local engine's; never fails.
  engine::EngineResult<void> startStreaming(uint32_t vadHangoverFrames, SttStreamOptions options,
                                            EventHandler onEvent) override;
  void sendAudio(engine::AudioSamples samples) override;
  void finishStreaming() override;
  // Returns once the session has ended or its completion time-out has passed; never fails.
  QCoro::Task<engine::EngineResult<void>> waitForCompletion() override;
  void abortStreaming() override;

 signals:
  // A completion waiter was resumed (each waiter checks its own flag).
  void completionResumed();

 private:
  const RelayConfig& config_;
  platform::Logger logger_;
  SttSessionController controller_;
};

}  // namespace sorvane::online
