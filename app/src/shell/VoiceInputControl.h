#pragma once
// What the application delegate uses of the voice input service: engine start-up, idle capture (pre-roll standby
// and wake word), the dictation calls and the service's callbacks. The delegate sees the service only through this
// interface, so its flows run in tests against a scripted fake; the running application hands in an adapter over
// the real service.
//
// Threads: every member is called on the main thread. The callbacks are filled in by the delegate and called on the
// main thread; an empty callback is skipped. Asynchronous members are coroutines that resume on the main thread.
// Errors: operations that may fail give the error's user-facing description.

#include "src/core/DictationStages.h"
#include "src/core/Types.h"
#include "src/online/SelectEdit.h"
#include "src/shell/TextDelivery.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "common/Expected.h"

namespace sorvane {

class VoiceInputControl {
 public:
  using Failure = QString;  // the error's localised description
  using Outcome = quillon::Expected<void, Failure>;

  virtual ~VoiceInputControl() = default;

  // --- start-up ---
  // Prepares the capture unit off the main thread (under the capture's control lock) and resumes when done. Reports
  // its own failure in the log and never fails.
  virtual QCoro::Task<> warmUpCapture() = 0;
  virtual QCoro::Task<Outcome> startEngines() = 0;
  virtual QCoro::Task<Outcome> applyEngineSettings() = 0;
  // Reports its own failure and never fails.
  virtual QCoro::Task<> warmUpGlossary() = 0;
  // Cancels the recording and stops the speech engines.
  virtual void cleanup() = 0;

  // --- idle capture ---
  virtual void restartIdleCapture() = 0;
  virtual void setPreRollStandby(bool wanted) = 0;
  virtual bool wakeWordDesired() const = 0;
  virtual void setWakeWordDesired(bool desired) = 0;
  virtual void startWakeWordListening() = 0;
  virtual void stopWakeWordListening() = 0;

  // --- one dictation ---
  // Awaits the capture's start; the event loop runs meanwhile.
  virtual QCoro::Task<Outcome> startRecording(bool livePushToTalk, bool editMode) = 0;
  virtual Outcome startStreaming(std::function<void(RecognitionResult)> onResult) = 0;
  virtual QCoro::Task<> stopStreaming() = 0;
  // True while a live push-to-talk session runs (its stop is stopLivePushToTalk, else stopAndTranscribe).
  virtual bool hasPushToTalkSession() const = 0;
  // Both mark the stages they pass in `stages` (the caller's, kept alive until the stop returns).
  virtual QCoro::Task<std::optional<RecognitionResult>> stopLivePushToTalk(DictationStages* stages) = 0;
  virtual QCoro::Task<std::optional<RecognitionResult>> stopAndTranscribe(DictationStages* stages) = 0;
  virtual void cancelRecording() = 0;
  virtual EngineKind currentEngineKind() const = 0;
  virtual bool currentEngineProducesPartialResults() const = 0;
  virtual bool isLLMCorrectionEnabled() const = 0;

  // --- what a dictation uses beside the session (an edition or a test without them keeps the defaults) ---
  // The clipboard service that delivers recognised text; none: nothing can be delivered.
  virtual TextDelivery* clipboard() { return nullptr; }
  // The capture's newest band levels, for the voice bar's meter (empty when there are none).
  virtual QList<float> currentBandLevels() const { return {}; }
  // Whether the capture unit runs.
  virtual bool isCaptureStarted() const { return false; }
  // The relay's select-edit call through the correction client; no value for every failure (declined,
  // unavailable, cancelled), which callers treat alike.
  virtual QCoro::Task<std::optional<SelectEditResponse>> selectEdit(SelectEditRequest request) {
    (void)request;
    co_return std::nullopt;
  }

  // --- callbacks (set by the delegate) ---
  std::function<QCoro::Task<std::optional<DeepContextData>>()> deepContextProvider;
  std::function<void(const QString&)> onPartialText;
  std::function<void(std::optional<VoiceSessionStatus>)> onSessionStatus;
  std::function<void()> onWakeWordDetected;
  std::function<void(EngineKind)> onEngineChanged;
  std::function<void()> onUnexpectedStop;
  std::function<void(bool)> onMicrophonePreparingChange;
  std::function<void(bool)> onStreamingEnded;  // true: an error the user must see
  // A push-to-talk stop whose transcription failed (its stop then gives no result): the error's description.
  std::function<void(const QString&)> onRecognitionFailed;
};

}  // namespace sorvane
