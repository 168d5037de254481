/*
 * Builds inert versions of the services the shell expects, so the application can run with no
 * audio, keyboard or clipboard work behind it. Each factory returns a new object that its caller
 * owns, and those given settings ignore them. In the voice input, operations that can report
 * failure do so at once with the same text, and stops give no result. The wake word choice is the
 * one piece of state kept.
 */
#include "src/shell/UnlinkedServices.h"

namespace sorvane {

namespace {
// Failure is a plain QString, so this text is itself the error a caller receives.
const QString kNoEngine = QStringLiteral("the speech engine link is not part of this build");

class StillMuter final : public OutputMuting {
 public:
  void mute() override {}
  void unmute() override {}
};

// Answers yes so that a caller checking permission first gets past the check and meets the
// engine's own message instead.
class AlwaysAuthorized final : public MicrophoneAccess {
 public:
  bool isMicrophoneAuthorized() const override { return true; }
  void openMicrophoneSettings() override {}
};

// The default device has a name to display, but the empty list and empty UID leave nothing to
// select.
class NoDevices final : public InputDeviceList {
 public:
  QList<InputDevice> availableDevices() const override { return {}; }
  QString defaultInputDeviceName() const override { return QStringLiteral("System Default"); }
  QString defaultInputDeviceUid() const override { return {}; }
};

// None of these coroutines awaits anything, so each task is already finished when the caller
// receives it.
class NoVoiceInput final : public VoiceInputControl {
 public:
  QCoro::Task<> warmUpCapture() override { co_return; }
  QCoro::Task<Outcome> startEngines() override { co_return quillon::unexpected(kNoEngine); }
  QCoro::Task<Outcome> applyEngineSettings() override { co_return quillon::unexpected(kNoEngine); }
  QCoro::Task<> warmUpGlossary() override { co_return; }
  void cleanup() override {}
  void restartIdleCapture() override {}
  void setPreRollStandby(bool) override {}
  bool wakeWordDesired() const override { return desired_; }
  // Remembered although no listening ever starts, so that wakeWordDesired() reads back what was
  // set.
  void setWakeWordDesired(bool desired) override { desired_ = desired; }
  void startWakeWordListening() override {}
  void stopWakeWordListening() override {}
  QCoro::Task<Outcome> startRecording(bool, bool) override { co_return quillon::unexpected(kNoEngine); }
  // The result callback is dropped without being called; the returned error is the only answer.
  Outcome startStreaming(std::function<void(RecognitionResult)>) override { return quillon::unexpected(kNoEngine); }
  QCoro::Task<> stopStreaming() override { co_return; }
  bool hasPushToTalkSession() const override { return false; }
  // Both stops leave `stages` untouched and do not call onRecognitionFailed, so to the caller they
  // look like a dictation with no result.
  QCoro::Task<std::optional<RecognitionResult>> stopLivePushToTalk(DictationStages*) override {
    co_return std::nullopt;
  }
  QCoro::Task<std::optional<RecognitionResult>> stopAndTranscribe(DictationStages*) override { co_return std::nullopt; }
  void cancelRecording() override {}
  // Some kind has to be named; VoiceServiceAdapter gives the same one when it has no current
  // engine.
  EngineKind currentEngineKind() const override { return EngineKind::parlet; }
  bool currentEngineProducesPartialResults() const override { return false; }
  bool isLLMCorrectionEnabled() const override { return false; }

 private:
  bool desired_ = false;
};

class NoShortcuts final : public KeyControl {
 public:
  void start() override {}
  void stop() override {}
  void setLocalMonitorsEnabled(bool) override {}
  void setCurrentAppState(const AppState&) override {}
};

class Silent final : public CuePlaying {
 public:
  void play(Cue) override {}
};

class NoClipboard final : public ClipboardCopying {
 public:
  void copy(const QString&) override {}
};
}  // namespace

std::unique_ptr<OutputMuting> UnlinkedServices::makeSystemAudioMuter() { return std::make_unique<StillMuter>(); }
std::unique_ptr<MicrophoneAccess> UnlinkedServices::makePermissionService() {
  return std::make_unique<AlwaysAuthorized>();
}
std::unique_ptr<InputDeviceList> UnlinkedServices::makeAudioDeviceManager() { return std::make_unique<NoDevices>(); }
std::unique_ptr<VoiceInputControl> UnlinkedServices::makeVoiceInput(AppSettings&) {
  return std::make_unique<NoVoiceInput>();
}
std::unique_ptr<KeyControl> UnlinkedServices::makeKeyEventHandler(AppSettings&) {
  return std::make_unique<NoShortcuts>();
}
std::unique_ptr<CuePlaying> UnlinkedServices::makeInteractionSounds(AppSettings&) { return std::make_unique<Silent>(); }
std::unique_ptr<ClipboardCopying> UnlinkedServices::makeClipboard() { return std::make_unique<NoClipboard>(); }

}  // namespace sorvane
