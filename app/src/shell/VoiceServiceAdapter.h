#pragma once
// The voice input service seen through the delegate's seam, with the pieces a dictation uses beside it: the
// capture (warm-up, band levels, whether it runs) and the clipboard service that delivers the text. The adapter
// owns the capture, the engines and the service, and forwards the service's reports to the seam's callbacks
// as they are set at the moment of each report.

#include "src/audio/AudioCaptureService.h"
#include "src/engine/ParletService.h"
#include "src/shell/VoiceInputControl.h"
#include "src/voice/VoiceInputService.h"

#include <memory>

namespace sorvane {

class VoiceServiceAdapter final : public VoiceInputControl {
 public:
  struct Parts {
    std::unique_ptr<audio::AudioCaptureService> capture;
    std::shared_ptr<engine::ParletService> parlet;
    AppSettings& settings;
    platform::Scheduler& scheduler;
    TextDelivery* clipboard = nullptr;
    // The device user hash that lets a dictation choose the online engine; none: no relay.
    std::shared_ptr<const DeviceIdentityService> identity = std::make_shared<NoDeviceIdentity>();
    // The online engine of the engine set; none: a set with the local engine alone.
    std::shared_ptr<engine::SpeechEngine> online = nullptr;
    // The relay's correction and select-edit client; the default: no relay, every request unavailable.
    std::shared_ptr<LLMCorrectionService> llmCorrection = std::make_shared<UnavailableLLMCorrectionService>();
  };

  explicit VoiceServiceAdapter(Parts parts);
  ~VoiceServiceAdapter() override;

  QCoro::Task<> warmUpCapture() override;
  QCoro::Task<Outcome> startEngines() override;
  QCoro::Task<Outcome> applyEngineSettings() override;
  QCoro::Task<> warmUpGlossary() override;
  void cleanup() override;

  void restartIdleCapture() override { service_->restartIdleCapture(); }
  void setPreRollStandby(bool wanted) override { service_->setPreRollStandby(wanted); }
  bool wakeWordDesired() const override { return service_->wakeWordDesired; }
  void setWakeWordDesired(bool desired) override { service_->wakeWordDesired = desired; }
  void startWakeWordListening() override { service_->startWakeWordListening(); }
  void stopWakeWordListening() override { service_->stopWakeWordListening(); }

  QCoro::Task<Outcome> startRecording(bool livePushToTalk, bool editMode) override;
  Outcome startStreaming(std::function<void(RecognitionResult)> onResult) override;
  QCoro::Task<> stopStreaming() override;
  bool hasPushToTalkSession() const override { return service_->pushToTalkSession() != nullptr; }
  QCoro::Task<std::optional<RecognitionResult>> stopLivePushToTalk(DictationStages* stages) override;
  QCoro::Task<std::optional<RecognitionResult>> stopAndTranscribe(DictationStages* stages) override;
  void cancelRecording() override { service_->cancelRecording(); }
  EngineKind currentEngineKind() const override;
  bool currentEngineProducesPartialResults() const override;
  bool isLLMCorrectionEnabled() const override { return service_->isLLMCorrectionEnabled(); }

  TextDelivery* clipboard() override { return clipboard_; }
  QList<float> currentBandLevels() const override;
  bool isCaptureStarted() const override { return capture_->isStarted(); }
  // Through the service's own correction client, with the label "Select edit".
  QCoro::Task<std::optional<SelectEditResponse>> selectEdit(SelectEditRequest request) override;

 private:
  // A failed stop is the user's lost dictation: it is logged, and the delegate sees no result.
  std::optional<RecognitionResult> resultOf(const VoiceInputService::RecognitionOutcome& outcome) const;

  std::unique_ptr<audio::AudioCaptureService> capture_;
  std::shared_ptr<engine::ParletService> parlet_;
  std::shared_ptr<LLMCorrectionService> llm_;
  std::unique_ptr<VoiceInputService> service_;
  TextDelivery* clipboard_;
  platform::Logger logger_;
};

}  // namespace sorvane
