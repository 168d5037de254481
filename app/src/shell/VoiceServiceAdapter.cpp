/*
 * Joins the delegate's interface to VoiceInputService. Calls go down as forwards to the service,
 * and engine errors come back as text that can be shown. Reports come up through the lambdas that
 * the constructor installs on the service, which look up the delegate's callback at each report.
 * Warm-up and band levels bypass the service and go straight to the capture, and select-edit goes
 * straight to the correction client.
 */
#include "src/shell/VoiceServiceAdapter.h"
#include "platform/PooledRun.h"


#include <qcoro/qcorofuture.h>

namespace sorvane {

namespace {

// Success becomes an empty Outcome. An error keeps only its description, so callers can show it
// but can no longer tell one kind of error from another.
VoiceInputControl::Outcome outcomeOf(const engine::EngineResult<void>& result) {
  if (result) return {};
  return quillon::unexpected(engine::describe(result.error()));
}

}  // namespace

// `parts.capture` must not be null, since it is dereferenced below. A null correction client is
// replaced by the unavailable one, so llm_ is never null and selectEdit() can use it unchecked.
VoiceServiceAdapter::VoiceServiceAdapter(Parts parts)
    : capture_(std::move(parts.capture)),
      parlet_(std::move(parts.parlet)),
      llm_(parts.llmCorrection ? std::move(parts.llmCorrection) : std::make_shared<UnavailableLLMCorrectionService>()),
      clipboard_(parts.clipboard),
      logger_(QStringLiteral("VoiceInputService")) {
  // The service gets the capture by reference, so capture_ has to be set first. parlet_ is copied
  // here, not moved, because the readiness connection below still needs it.
  service_ = std::make_unique<VoiceInputService>(VoiceInputService::Dependencies{
      parts.settings, *capture_, SpeechEngineSet{parlet_, std::move(parts.online)}, llm_,
      parts.identity ? parts.identity : std::make_shared<NoDeviceIdentity>(), parts.scheduler});
  // The seam's callbacks are read when a report comes, so the delegate may set them after construction.
  service_->onUnexpectedStop = [this] {
    // Calling an empty std::function throws, hence this check and the same one in the forwards
    // below.
    if (onUnexpectedStop) onUnexpectedStop();
  };
  service_->onMicrophonePreparingChange = [this](bool preparing) {
    if (onMicrophonePreparingChange) onMicrophonePreparingChange(preparing);
  };
  service_->onEngineChanged = [this](EngineKind kind) {
    if (onEngineChanged) onEngineChanged(kind);
  };
  service_->onSessionStatus = [this](std::optional<VoiceSessionStatus> status) {
    if (onSessionStatus) onSessionStatus(status);
  };
  service_->onPartialText = [this](QString text) {
    if (onPartialText) onPartialText(text);
  };
  service_->onStreamingEnded = [this](bool userFacingError) {
    if (onStreamingEnded) onStreamingEnded(userFacingError);
  };
  service_->onWakeWordDetected = [this] {
    if (onWakeWordDetected) onWakeWordDetected();
  };
  // There may be no local engine. With the service as the connection's context, Qt drops the
  // connection when the service is destroyed, so a shared engine that outlives it cannot reach
  // service_ through this lambda.
  if (parlet_) {
    QObject::connect(parlet_.get(), &engine::ParletService::readinessChanged, service_.get(),
                     [this](bool ready) { service_->localEngineReadinessChanged(ready); });
  }
  // `this` is read through the lambda object, not the coroutine's frame, so it is used only before
  // the await; afterwards only the local task is touched.
  service_->deepContextProvider = [this]() -> QCoro::Task<std::optional<DeepContextData>> {
    if (!deepContextProvider) co_return std::nullopt;
    auto gathering = deepContextProvider();
    co_return co_await gathering;
  };
}

// Members go in reverse order of declaration: service_ is destroyed before the client, engine and
// capture it works with. Keep it declared after them.
VoiceServiceAdapter::~VoiceServiceAdapter() = default;

QCoro::Task<> VoiceServiceAdapter::warmUpCapture() {
  // The first open of the sound server and the device waits on it: never on the main thread.
  audio::AudioCaptureService* capture = capture_.get();
  // The pool thread gets the bare pointer and holds no ownership, so this adapter must stay alive
  // until warmUp() has returned.
  QFuture<void> warming = platform::runPooled(QThreadPool::globalInstance(), [capture] { capture->warmUp(); });
  co_await warming;
}

QCoro::Task<VoiceInputControl::Outcome> VoiceServiceAdapter::startEngines() {
  auto starting = service_->startEngines();
  co_return outcomeOf(co_await starting);
}

QCoro::Task<VoiceInputControl::Outcome> VoiceServiceAdapter::applyEngineSettings() {
  auto applying = service_->applyEngineSettings();
  co_return outcomeOf(co_await applying);
}

QCoro::Task<> VoiceServiceAdapter::warmUpGlossary() {
  auto warming = service_->warmUpGlossary();
  co_await warming;
}

void VoiceServiceAdapter::cleanup() { service_->cleanup(); }

QCoro::Task<VoiceInputControl::Outcome> VoiceServiceAdapter::startRecording(bool livePushToTalk, bool editMode) {
  auto starting = service_->startRecording(livePushToTalk, editMode);
  co_return outcomeOf(co_await starting);
}

VoiceInputControl::Outcome VoiceServiceAdapter::startStreaming(std::function<void(RecognitionResult)> onResult) {
  return outcomeOf(service_->startStreaming(std::move(onResult)));
}

QCoro::Task<> VoiceServiceAdapter::stopStreaming() {
  auto stopping = service_->stopStreaming();
  co_await stopping;
}

// On failure the log entry and the callback come before the empty result, so the delegate already
// has the description when its awaited stop resumes.
std::optional<RecognitionResult> VoiceServiceAdapter::resultOf(
    const VoiceInputService::RecognitionOutcome& outcome) const {
  if (outcome) return *outcome;
  logger_.error("Recognition failed: %{public}s", {outcome.error().errorDescription()});
  // Not the same as hearing nothing: the user is told.
  if (onRecognitionFailed) onRecognitionFailed(outcome.error().errorDescription());
  return std::nullopt;
}

QCoro::Task<std::optional<RecognitionResult>> VoiceServiceAdapter::stopLivePushToTalk(DictationStages* stages) {
  // The session is looked up at the moment of the call, and is null whenever
  // hasPushToTalkSession() is false.
  auto stopping = service_->stopLivePushToTalk(service_->pushToTalkSession(), stages);
  VoiceInputService::RecognitionOutcome outcome = co_await stopping;
  co_return resultOf(outcome);
}

QCoro::Task<std::optional<RecognitionResult>> VoiceServiceAdapter::stopAndTranscribe(DictationStages* stages) {
  auto stopping = service_->stopAndTranscribe(stages);
  VoiceInputService::RecognitionOutcome outcome = co_await stopping;
  co_return resultOf(outcome);
}

EngineKind VoiceServiceAdapter::currentEngineKind() const {
  auto engine = service_->currentEngine();
  // Without a current engine this still answers parlet, so the kind alone does not prove that an
  // engine exists.
  return engine ? engine->kind() : EngineKind::parlet;
}

bool VoiceServiceAdapter::currentEngineProducesPartialResults() const {
  auto engine = service_->currentEngine();
  return engine && engine->producesPartialResults();
}

QCoro::Task<std::optional<SelectEditResponse>> VoiceServiceAdapter::selectEdit(SelectEditRequest request) {
  std::shared_ptr<LLMCorrectionService> client = llm_;  // held for the whole call
  QCoro::Task<SelectEditOutcome> call = client->selectEdit(std::move(request), QStringLiteral("Select edit"));
  const SelectEditOutcome outcome = co_await call;
  // The outcome holds one of several alternatives; anything but a response ends as no value. The
  // answer is copied out because it points into the local outcome.
  if (const auto* answer = std::get_if<SelectEditResponse>(&outcome.value)) co_return *answer;
  co_return std::nullopt;
}

QList<float> VoiceServiceAdapter::currentBandLevels() const {
  // Taken once into a local, so that begin and end belong to the same set of levels.
  const audio::BandLevels levels = capture_->currentBandLevels();
  return QList<float>(levels.begin(), levels.end());
}

}  // namespace sorvane
