// The dictation state machine: key actions, push-to-talk, hands-free, recognition and delivery.
#include "src/shell/AppDelegate.h"

#include "src/ui/panels/FloatingWindowController.h"

namespace sorvane {

void AppDelegate::handleKeyAction(KeyAction) {}
void AppDelegate::startPushToTalk() {}
void AppDelegate::startHandsFree() {}
void AppDelegate::switchToHandsFree() {}
void AppDelegate::stopAndRecognize() {}
void AppDelegate::deliverLastTranscript() {}
void AppDelegate::wakeWordDetected() {}
void AppDelegate::partialTextChanged(const QString&) {}
void AppDelegate::sessionStatusChanged(std::optional<VoiceSessionStatus>) {}
void AppDelegate::engineDidChange(EngineKind) {}
void AppDelegate::microphonePreparingChanged(bool preparing) {
  floatingWindow_->barState().setPreparingMicrophone(preparing);
}
QCoro::Task<std::optional<DeepContextData>> AppDelegate::provideDeepContext() { co_return std::nullopt; }
void AppDelegate::handleHandsFreeResult(const RecognitionResult&) {}
bool AppDelegate::isModalDialogShown() { return false; }
void AppDelegate::abortDictation() {}
void AppDelegate::startLevelTimer() {}
void AppDelegate::stopLevelTimer() {}

}  // namespace sorvane
