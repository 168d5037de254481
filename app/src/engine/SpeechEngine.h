#pragma once
// The one contract through which the voice input service talks to every speech engine, and its refinement for
// engines that can also transcribe a whole captured buffer in one call.
//
// Audio crosses the contract as arrays of 32-bit float samples, mono, 16 kHz, exactly as the capture delivers them:
// no framing, no fixed chunk size, each array is one delivery.
//
// Errors are values (EngineResult): a DictationAppError, the RPC layer's status passed on unchanged, or a platform
// error (a failing system call, with its errno).
//
// Threading: every member except sendAudio() is called from the main thread (the coroutines run and resume there).
// sendAudio() may be called from any thread, in particular the audio delivery thread. Callers never run start(),
// stop(), startStreaming() and finishStreaming() on one engine at the same time. The event callback given to
// startStreaming() runs one event at a time, in the order of the engine's replies, never inside a call to the engine
// and never under the engine's own lock: the local engine calls it on its own background thread, the online engine
// from the main loop. Callers keep their locks short and hop to their own thread for the rest.
//
// One stream: startStreaming(), sendAudio() per captured chunk in capture order, then finishStreaming() and
// waitForCompletion() (every result for the audio sent has reached the callback when it returns), or
// abortStreaming() to drop the stream (events that still arrive are the caller's to ignore).

#include "common/Expected.h"
#include "platform/PlatformError.h"
#include "src/core/Types.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace sorvane::engine {

// One delivery of audio: mono 16 kHz 32-bit float samples.
using AudioSamples = std::vector<float>;

// A status of the RPC layer as the runtime reported it (gRPC status codes), never rewritten.
struct RpcStatus {
  enum Code : int {
    ok = 0,
    cancelled = 1,
    unknown = 2,
    invalidArgument = 3,
    deadlineExceeded = 4,
    notFound = 5,
    alreadyExists = 6,
    permissionDenied = 7,
    resourceExhausted = 8,
    failedPrecondition = 9,
    aborted = 10,
    outOfRange = 11,
    unimplemented = 12,
    internal = 13,
    unavailable = 14,
    dataLoss = 15,
    unauthenticated = 16,
  };
  int code = unknown;
  QString message;
  bool operator==(const RpcStatus&) const = default;
};

// A failing system call or file operation: errno and a readable text ("chmod /path: Permission denied").
using platform::PlatformError;

using EngineError = std::variant<DictationAppError, RpcStatus, PlatformError>;

// The readable text of an error: DictationAppError::errorDescription(), "<CODE_NAME>: <message>" for an RPC status
// (e.g. "UNAVAILABLE: failed to connect to all addresses"), the message of a platform error.
QString describe(const EngineError& error);
// "OK", "CANCELLED", … "UNAUTHENTICATED"; "CODE(<n>)" for a number outside the list.
QString rpcCodeName(int code);

template <class T>
using EngineResult = quillon::Expected<T, EngineError>;

inline quillon::Unexpected<EngineError> engineFailure(EngineError error) {
  return quillon::Unexpected<EngineError>(std::move(error));
}

class BufferedTranscribing;

class SpeechEngine {
 public:
  using EventHandler = std::function<void(EngineStreamEvent)>;

  virtual ~SpeechEngine() = default;

  // Which engine this is.
  virtual EngineKind kind() const = 0;
  // Whether the engine can take calls now. May be read from any thread.
  virtual bool isReady() const = 0;
  // Whether a stream delivers `partial` events.
  virtual bool producesPartialResults() const = 0;

  // Brings the engine up. Failures: DictationAppError::modelLoadFailed or a platform error.
  virtual QCoro::Task<EngineResult<void>> start() = 0;
  // Tears the engine down; safe when it is not running. May block briefly (the local engine: at most 4 s).
  virtual void stop() = 0;
  // Hands the user's glossary to the engine.
  virtual QCoro::Task<EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) = 0;

  // Opens one recognition stream; from then on events reach `onEvent` (on the engine's thread). Opening a second
  // stream before the first was finished or aborted replaces the first one's audio queue.
  virtual EngineResult<void> startStreaming(uint32_t vadHangoverFrames, SttStreamOptions options,
                                            EventHandler onEvent) = 0;
  // Appends samples to the open stream; without an open stream they are dropped, silently. Any thread.
  virtual void sendAudio(AudioSamples samples) = 0;
  // Marks the end of audio; results for the audio already sent still arrive. A second call does nothing.
  virtual void finishStreaming() = 0;
  // Returns when the stream has ended (at once without a stream). An engine may report the stream's failure here.
  virtual QCoro::Task<EngineResult<void>> waitForCompletion() = 0;
  // Gives up the stream without waiting.
  virtual void abortStreaming() = 0;

  // The capability query: this engine as a BufferedTranscribing engine, or null when it cannot transcribe a whole
  // buffer in one call (then push-to-talk streams live).
  virtual BufferedTranscribing* bufferedTranscribing() { return nullptr; }
};

class BufferedTranscribing : public SpeechEngine {
 public:
  // Transcribes a whole buffer; callers pass 16000 as the rate. No value when the engine recognised no text.
  virtual QCoro::Task<EngineResult<std::optional<RecognitionResult>>> transcribe(AudioSamples samples,
                                                                                  uint32_t sampleRate) = 0;

  BufferedTranscribing* bufferedTranscribing() override { return this; }
};

}  // namespace sorvane::engine
