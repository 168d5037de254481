#pragma once
// Runs every dictation from the microphone to finished text: picks the engine for each session (the online one
// when it is wanted and usable, else the local one), starts and ends push-to-talk and hands-free sessions, keeps
// the microphone's single owner (a session, the pre-roll standby or the wake-word listener), and cleans and
// corrects what the engine returns.
//
// Usage (main thread; the application delegate owns one instance for the life of the process):
//   VoiceInputService voice({settings, capture, engines, llmClient, identity, scheduler});
//   co_await voice.startEngines();
//   co_await voice.startRecording(/*livePushToTalk=*/true, /*editMode=*/false);
//   auto result = voice.pushToTalkSession() ? co_await voice.stopLivePushToTalk(voice.pushToTalkSession())
//                                           : co_await voice.stopAndTranscribe();
//
// Sessions: every startRecording() opens a new session and empties the session buffer. Its end (a stop, a cancel)
// releases the microphone, the session engine and the edit mode, but only while it is still the current session:
// a stop that finishes after a cancel and a new start leaves the new session alone.
//
// Threads: the public members are called on the main thread, which needs a running Qt event loop; coroutines run
// and resume there. Engine events arrive on the engines' threads and sample blocks on the capture's thread; they
// take the short locks below and hand everything else to the main thread. Upward callbacks run on the main
// thread: result handlers directly, the others posted. Once the service is destroyed, late engine events, sample
// blocks and posted reports do nothing.
//
// The members are defined in VoiceInputService.cpp (engines, session start and end, the session buffer) and by
// flow in VoiceInputServicePushToTalk.cpp, VoiceInputServiceHandsFree.cpp and VoiceInputServiceIdleCapture.cpp; a
// session's own state is its nested type (PushToTalkSession.h, StreamingSession.h).
//
// Locks, taken in this order when nested: ownerMutex_ then the capture's own lock; vadMutex_ then engineMutex_;
// bufferMutex_ then engineMutex_ then an engine's sendAudio(). No lock is held across an await.

#include "src/audio/AudioCapture.h"
#include "src/core/AppSettings.h"
#include "src/core/DictationStages.h"
#include "src/core/TextPostProcessor.h"
#include "src/core/Types.h"
#include "src/engine/SpeechEngine.h"
#include "src/online/DeviceIdentityService.h"
#include "src/online/LLMCorrectionService.h"
#include "src/online/SpeechEngineSet.h"
#include "src/voice/LLMCorrectionStep.h"
#include "src/voice/ResultTextRules.h"

#include "common/Expected.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QPointer>

#include <QCoro/QCoroTask>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <vector>

namespace sorvane {

class SerialJobQueue;

class VoiceInputService : public QObject {
  Q_OBJECT

 public:
  enum class CaptureOwner { none, standby, wakeWord, session };
  using MergedChunks = sorvane::MergedChunks;
  class PushToTalkSession;
  class StreamingSession;

  // What a push-to-talk stop gives: the finished result, nothing (no speech, or nothing left after clean-up), or
  // the failure of the engine's transcription (DictationAppError::recognitionFailed).
  using RecognitionOutcome = quillon::Expected<std::optional<RecognitionResult>, DictationAppError>;
  using ResultHandler = std::function<void(RecognitionResult)>;

  struct Dependencies {
    AppSettings& settings;
    audio::AudioCapture& capture;
    SpeechEngineSet engines;
    std::shared_ptr<LLMCorrectionService> llmCorrection = std::make_shared<UnavailableLLMCorrectionService>();
    std::shared_ptr<const DeviceIdentityService> identity = std::make_shared<NoDeviceIdentity>();
    platform::Scheduler& scheduler;
    platform::SystemLog& log = platform::SystemLog::standard();
  };

  explicit VoiceInputService(Dependencies deps, QObject* parent = nullptr);
  ~VoiceInputService() override;

  // --- engines ---
  // Starts the engine in use first (its failure ends the call), then the others (failures only logged).
  QCoro::Task<engine::EngineResult<void>> startEngines();
  // Hands the sanitised glossary (empty when the glossary is off) to every engine; the first engine's failure
  // is the result, the others' only logged.
  QCoro::Task<engine::EngineResult<void>> applyEngineSettings();
  // Opens and finishes an empty stream so that the engine takes up the glossary before the first dictation.
  QCoro::Task<void> warmUpGlossary();
  // Cancels any session, then stops every engine.
  void cleanup();

  // The session engine while a session runs, else the engine the settings choose.
  std::shared_ptr<engine::SpeechEngine> currentEngine() const;
  bool isLLMCorrectionEnabled() const;
  // The engine choice of the settings, computed afresh.
  EngineChoice selectedEngineChoice() const;

  // --- sessions ---
  // Takes the microphone for a new session and starts the capture; with livePushToTalk and an engine that cannot
  // transcribe a buffer, also opens the live stream. Failures: the capture's audioEngineError, or the stream's. The
  // capture's start is awaited (the main thread's event loop runs while the sound server answers); a
  // cancelRecording() meanwhile ends it as a failure, with the capture stopped.
  QCoro::Task<engine::EngineResult<void>> startRecording(bool livePushToTalk, bool editMode);
  std::shared_ptr<PushToTalkSession> pushToTalkSession() const;
  // With `stages`, the stop marks the stages it passes in it (the caller keeps it alive until the stop returns).
  QCoro::Task<RecognitionOutcome> stopLivePushToTalk(std::shared_ptr<PushToTalkSession> session,
                                                     DictationStages* stages = nullptr);
  QCoro::Task<RecognitionOutcome> stopAndTranscribe(DictationStages* stages = nullptr);
  // Opens the hands-free stream of the session that startRecording() began (a live push-to-talk session of it is
  // retired and its audio resent). `onResult` is called on the main thread, in the engine's order.
  engine::EngineResult<void> startStreaming(ResultHandler onResult);
  // Ends the hands-free session; returns after every result of it has been delivered.
  QCoro::Task<void> stopStreaming();
  // Stops the capture and aborts every session at once.
  void cancelRecording();

  // --- idle capture ---
  void setPreRollStandby(bool wanted);
  // The listening begins once the capture has started (awaited; the event loop runs meanwhile).
  void startWakeWordListening();
  void stopWakeWordListening();
  // After a device change: stops the idle owner and starts it again with the same wishes.
  void restartIdleCapture();
  // The local engine stopped being ready or is ready again (its owner forwards the engine's readiness). While it is
  // away a running session shows VoiceSessionStatus::reconnecting; once it is back that status is cleared and the
  // pre-roll standby and the wake word are armed again as wished (outside a session).
  void localEngineReadinessChanged(bool ready);
  bool wakeWordDesired = false;  // main thread only

  CaptureOwner captureOwner() const;
  // Samples in the session buffer now. Any thread.
  size_t bufferedSampleCount() const;
  bool isWakeWordListening() const;

  // --- upward reports (set by the owner before use) ---
  std::function<void()> onUnexpectedStop;
  std::function<void(bool)> onMicrophonePreparingChange;
  std::function<void(EngineKind)> onEngineChanged;
  std::function<void(std::optional<VoiceSessionStatus>)> onSessionStatus;
  std::function<void(QString)> onPartialText;
  std::function<void(bool userFacingError)> onStreamingEnded;
  LLMCorrectionStep::ContextProvider deepContextProvider;
  std::function<void()> onWakeWordDetected;

  // Preview text is cut to this many user-perceived characters from the end.
  static constexpr qsizetype kPreviewCharacterLimit = 4000;
  static constexpr uint32_t kSampleRate = 16000;
  // The most audio kept for a fall-back while an online stream gives no final (the oldest is dropped first).
  static constexpr size_t kMaxKeptStreamSamples = size_t{120} * kSampleRate;

 private:
  // Where the session's sample handler puts each block (guarded by bufferMutex_).
  enum class Feed { buffer, live, stream };

  // A thread-safe weak reference to the service for engine and capture callbacks: they lock it for the length of
  // one callback, and the destructor waits for running callbacks before it clears it.
  struct Anchor {
    std::shared_mutex mutex;
    VoiceInputService* self = nullptr;
  };
  template <class F>
  static void withService(const std::weak_ptr<Anchor>& weak, F&& f) {
    if (auto anchor = weak.lock()) {
      std::shared_lock lock(anchor->mutex);
      if (anchor->self) f(*anchor->self);
    }
  }
  // Runs `fn` on the main thread unless the service is gone by then.
  void post(std::function<void()> fn);

  // common session steps
  uint64_t currentToken() const;
  void resolveEngine();
  void switchToLocalEngine();
  void postSessionStatus(std::optional<VoiceSessionStatus> status);
  QString applySessionReplacements(const QString& text) const;
  void prependPreRoll(bool captureWasRunning, uint64_t token);
  void releaseCapture(uint64_t token);
  std::vector<float> takeAudioBuffer(uint64_t token);
  void clearAudioBuffer(uint64_t token);
  void appendSessionSamples(uint64_t token, const std::vector<float>& samples);
  void abortAllSessions();
  // False while a session runs: a hands-free or live push-to-talk session, a buffered push-to-talk whose capture
  // records, or a stop still awaiting its result.
  bool hasNoSessionInFlight() const;
  // Counts a push-to-talk stop for hasNoSessionInFlight() for as long as it lives.
  class StopInFlight {
   public:
    explicit StopInFlight(std::shared_ptr<std::atomic<int>> count);
    ~StopInFlight();
    StopInFlight(const StopInFlight&) = delete;
    StopInFlight& operator=(const StopInFlight&) = delete;

   private:
    std::shared_ptr<std::atomic<int>> count_;
  };
  void startDictionaryWatch();
  bool cancelDictionaryWatch(uint64_t token);
  void cancelDictionaryWatchAndClearStatus(uint64_t token);
  void stopEngines();
  std::vector<float> snapshotAndFeed(uint64_t token, Feed feed, bool onlyUnsent);
  // An online stream gave a final: the audio kept for a fall-back so far is recognised.
  void forgetKeptStreamAudio(uint64_t token);
  // Before a fall-back: blocks are buffered again, and the next stream gets the kept audio first.
  void holdStreamAudioForReplay(uint64_t token);
  std::shared_ptr<engine::SpeechEngine> engineFor(const EngineChoice& choice) const;

  // push-to-talk
  engine::EngineResult<void> startLivePushToTalk(uint64_t token);
  void handleLivePushToTalkEvent(const std::shared_ptr<PushToTalkSession>& session, const EngineStreamEvent& event);
  void switchPushToTalkToLocal(const std::shared_ptr<PushToTalkSession>& session);
  // What a stop needs of its session, read before its first await.
  struct StopSnapshot {
    uint64_t token = 0;
    bool editMode = false;
    QList<ReplacementEntry> rules;
    DictationStages* stages = nullptr;  // the caller's record of the stop, when it keeps one
  };
  StopSnapshot stopSnapshot(uint64_t token) const;
  QCoro::Task<RecognitionOutcome> finishPushToTalk(QString text, uint32_t processingTimeMs, int64_t scalarCount,
                                                   std::optional<int64_t> latency, QList<ReplacementEntry> rules);
  QCoro::Task<RecognitionOutcome> transcribeBuffered(StopSnapshot snapshot);

  // hands-free
  engine::EngineResult<void> beginStream(const std::shared_ptr<StreamingSession>& session);
  SttStreamOptions streamOptions(bool accumulating, bool editMode) const;
  void handleStreamEvent(const std::shared_ptr<StreamingSession>& session, const EngineStreamEvent& event);
  void handleFinalChunk(const RecognitionResult& result, const std::shared_ptr<StreamingSession>& session);
  void commitAccumulated(const std::shared_ptr<StreamingSession>& session);
  void fallBackToLocalEngine(const std::shared_ptr<StreamingSession>& session);
  // Commits what the online stream gathered, then opens the local stream with the audio the online one left.
  engine::EngineResult<void> continueOnLocalEngine(const std::shared_ptr<StreamingSession>& session);
  void dropFailedSession(const std::shared_ptr<StreamingSession>& session);
  QCoro::Task<void> processStreamChunk(std::shared_ptr<StreamingSession> session, RecognitionResult result);
  QCoro::Task<void> runCommit(std::shared_ptr<StreamingSession> session, bool correct);
  void emitResult(const std::shared_ptr<StreamingSession>& session, RecognitionResult result, const char* logLine);
  QString cleanStreamText(QString text) const;

  // wake word and standby; each awaits the capture's start, then checks that its owner still wants it
  QCoro::Task<> startPreRollStandby();
  QCoro::Task<> armWakeWord();
  void rollBackWakeWordOwner();  // ownerMutex_ held
  void releaseStuckCaptureOwner();
  void handleWakeWordFinal(const QString& text, int64_t generation, const QString& phrase);
  void handleWakeWordStreamEnded(int64_t generation);

  AppSettings& settings_;
  audio::AudioCapture& capture_;
  const SpeechEngineSet engines_;
  std::shared_ptr<LLMCorrectionService> llmClient_;
  std::shared_ptr<const DeviceIdentityService> identity_;
  platform::Scheduler& scheduler_;
  platform::Logger logger_;
  TextPostProcessor textPostProcessor_;
  LLMCorrectionStep llmStep_;
  std::shared_ptr<Anchor> anchor_ = std::make_shared<Anchor>();
  // Counts cancelRecording() calls (main thread), so that a start awaited across one knows it was cancelled.
  uint64_t cancels_ = 0;

  // engineSelection
  mutable std::mutex engineMutex_;
  std::shared_ptr<engine::SpeechEngine> sessionEngine_;

  // audioBuffer
  mutable std::mutex bufferMutex_;
  uint64_t sessionToken_ = 0;
  std::vector<float> audioBuffer_;
  QList<ReplacementEntry> sessionReplacements_;
  bool sessionEditMode_ = false;
  bool hasUnsentStreamAudio_ = false;  // no hands-free stream of this session has had the buffer yet
  // An online hands-free stream is running: its blocks are also kept in the buffer, which its every final empties,
  // so that a fall-back replays to the local stream what the online stream never turned into text.
  bool keepsStreamAudio_ = false;
  Feed feed_ = Feed::buffer;
  bool dictionaryWatchArmed_ = false;
  uint64_t dictionaryWatchToken_ = 0;
  bool didShowDictionaryNotice_ = false;
  std::unique_ptr<platform::Timer> dictionaryWatch_;  // created, replaced and dropped on the main thread only

  // vadAccess
  mutable std::mutex vadMutex_;
  std::shared_ptr<PushToTalkSession> pushToTalkSession_;
  std::shared_ptr<StreamingSession> streamingSession_;
  std::vector<std::shared_ptr<StreamingSession>> drainingSessions_;

  // capture owner and wake word
  mutable std::mutex ownerMutex_;
  CaptureOwner captureOwner_ = CaptureOwner::none;
  bool isWakeWordListening_ = false;
  int64_t wakeWordGeneration_ = 0;
  bool preRollStandbyDesired_ = false;
  bool showsEngineAway_ = false;  // main thread: the session status says the engine is away
  // Push-to-talk stops under way; shared with their coroutines, which may outlive the service.
  std::shared_ptr<std::atomic<int>> stopsInFlight_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace sorvane
