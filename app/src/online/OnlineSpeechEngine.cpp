/*
 * Fits the relay's session controller to the SpeechEngine contract. Streaming calls pass straight
 * to the controller, and the work it posts comes back through this object's event loop. Starting
 * only checks the configuration and opens no connection; the endpoint is worked out from the
 * configuration whenever the controller asks for it, so the caller's configuration object must
 * outlive the engine.
 */
#include "src/online/OnlineSpeechEngine.h"

#include "src/core/TextLimits.h"
#include "src/online/WebSocketSttConnection.h"

#include <QCoro/QCoroSignal>
#include <QMetaObject>

namespace sorvane::online {

OnlineSpeechEngine::OnlineSpeechEngine(const RelayConfig& config, SttTicketSource& tickets,
                                       platform::Scheduler& scheduler,
                                       SttSessionController::ConnectionFactory connections, platform::SystemLog& log)
    : config_(config),
      logger_(QStringLiteral("OnlineSpeechEngine"), log),
      controller_({.tickets = tickets,
                   .connections = connections ? std::move(connections)
                                              : SttSessionController::ConnectionFactory(
                                                    [] { return std::make_unique<WebSocketSttConnection>(); }),
                   .endpoint = [&config] { return RelaySttStreamClient::Endpoint::of(config); },
                   .scheduler = scheduler,
                   .post =
                       [this](std::function<void()> call) {
                         // Queued even when posted from this object's own thread, so the call
                         // never runs inside the code that posted it. Qt drops calls still pending
                         // when this object is destroyed.
                         QMetaObject::invokeMethod(this, std::move(call), Qt::QueuedConnection);
                       },
                   .log = log}) {}

OnlineSpeechEngine::~OnlineSpeechEngine() = default;

QCoro::Task<engine::EngineResult<void>> OnlineSpeechEngine::start() {
  if (config_.isIncomplete()) {
    co_return engine::engineFailure(DictationAppError::modelLoadFailed(kIncompleteConfigurationMessage));
  }
  const QString host = config_.baseUrl().host(QUrl::FullyEncoded);
  logger_.info("Online engine ready (host=%{public}s)", {host.isEmpty() ? QStringLiteral("-") : host});
  co_return engine::EngineResult<void>{};
}

void OnlineSpeechEngine::stop() { controller_.abort(); }

QCoro::Task<engine::EngineResult<void>> OnlineSpeechEngine::applyGlossary(QList<GlossaryEntry> entries) {
  controller_.setAdditionalVocabulary(additionalVocabularyBase64(entries));
  co_return engine::EngineResult<void>{};
}

// The hangover value is ignored, and the result is success in every case, so a caller cannot learn
// from it whether the relay was reached. The wrapper lets an empty handler be passed, as calling
// an empty std::function would throw.
engine::EngineResult<void> OnlineSpeechEngine::startStreaming(uint32_t, SttStreamOptions options,
                                                              EventHandler onEvent) {
  controller_.start(options, [onEvent = std::move(onEvent)](const EngineStreamEvent& event) {
    if (onEvent) onEvent(event);
  });
  return {};
}

void OnlineSpeechEngine::sendAudio(engine::AudioSamples samples) { controller_.send(samples); }

void OnlineSpeechEngine::finishStreaming() { controller_.finish(); }

QCoro::Task<engine::EngineResult<void>> OnlineSpeechEngine::waitForCompletion() {
  // The flag covers a callback that runs before the co_await below, whose signal would otherwise
  // be missed. It is shared so that it still exists if the callback outlives this coroutine.
  auto resumed = std::make_shared<bool>(false);
  controller_.waitForCompletion([this, resumed] {
    *resumed = true;
    emit completionResumed();
  });
  while (!*resumed) co_await qCoro(this, &OnlineSpeechEngine::completionResumed);
  co_return engine::EngineResult<void>{};
}

void OnlineSpeechEngine::abortStreaming() { controller_.abort(); }

}  // namespace sorvane::online
