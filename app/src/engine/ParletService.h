#pragma once
// The local speech engine: runs the `parlet` engine process and talks to it over stt.v1.
//
// Start: end the engine an earlier run of this application left behind (only the process recorded in the pid file,
// checked against its executable and start time), find the engine and its model folder, launch it on a loopback
// port (50051 unless another engine holds it) with a fresh access token in its environment, and connect: up to 20
// attempts, 500 ms apart, each counted only when the listening socket is the engine's own and HealthCheck answers
// within 2 s. The engine dies with the thread that launched it (launch from the main thread).
//
// The engine's end is noticed at once: the service is no longer ready, logs the exit at error level, emits
// readinessChanged(false) and relaunches the engine (EngineRelaunchPolicy: at once, then with pauses that double).
// A relaunched engine gets the last pushed settings before the service reports ready again. A start, a relaunch or
// a connection attempt under way gives up at its next step once shutdown() (or a newer start()) has run. An engine
// that ends during its start is tried once more on a fresh port (another program may have taken the probed one).
//
// Calls have deadlines: each Transcribe request 30 s plus twice its audio's length, and a finished stream the same
// for the audio its engine has not answered yet (idle limit). An engine that misses one is stopped (SIGKILL) and
// relaunched. A buffered transcription whose call failed because the engine went away (or missed its deadline)
// keeps its audio, waits for the relaunched engine (up to engineReturnWait) and is sent once more. So does a stream:
// the audio sent since its last result, and what keeps coming meanwhile, go into a new stream on the relaunched
// engine, the results to the same handler; only an engine that does not come back ends the stream.
//
// Threading: every member runs on the main thread except sendAudio() (any thread) and isReady() (any thread).
// The RPC calls run on the service's own worker threads and are awaited. Stream events arrive on a worker thread.
// Destroy the service only when no call is in flight (it lives as long as the application).

#include "src/engine/EngineEndpoint.h"
#include "src/engine/EnginePidFile.h"
#include "src/engine/EngineRelaunchPolicy.h"
#include "src/engine/ParletBundle.h"
#include "src/engine/SpeechEngine.h"

#include "platform/ChildProcess.h"
#include "platform/Logger.h"

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <QThreadPool>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace sorvane::engine {

class ChunkQueue;
class ParletClient;

// How a ParletService finds, runs and reaches its engine; the defaults are the running application's.
struct ParletServiceOptions {
  ParletBundle bundle = ParletBundle::running();
  int preferredPort = 50051;  // 0: always a free port
  // Where the pid file goes; no value: no pid file (and no clean-up of an earlier run's engine).
  std::optional<QString> runtimeFolder = defaultRuntimeFolder();
  platform::ChildProcessLauncher* launcher = &platform::systemLauncher();
  platform::SystemLog* log = &platform::SystemLog::standard();
  std::function<float()> hotWordWeight = defaultHotWordWeight;  // settings.hotWordWeight
  int connectAttempts = 20;
  // The fixed part of the Transcribe deadline and of the stream's idle limit (twice the audio's length is added).
  std::chrono::milliseconds callDeadlineBase{30000};
  // How long a transcription that lost its engine waits for the relaunched one.
  std::chrono::milliseconds engineReturnWait{60000};
  std::chrono::milliseconds connectDelay{500};
  std::chrono::milliseconds attemptDeadline{2000};
  // The engine's access token for each launch: 32 random bytes from the kernel in hex. Benchmarks that call the
  // engine beside the service give their own.
  std::function<std::optional<std::string>()> newToken = randomToken;

  static std::optional<QString> defaultRuntimeFolder();
  static float defaultHotWordWeight();
  static std::optional<std::string> randomToken();
};

class ParletService final : public QObject, public BufferedTranscribing {
  Q_OBJECT

 public:
  using Options = ParletServiceOptions;

  explicit ParletService(ParletServiceOptions options = {}, QObject* parent = nullptr);
  ~ParletService() override;

  // --- SpeechEngine ---
  EngineKind kind() const override { return EngineKind::parlet; }
  bool isReady() const override { return ready_; }
  bool producesPartialResults() const override { return false; }
  QCoro::Task<EngineResult<void>> start() override;
  void stop() override { shutdown(); }
  // Ignores the entries: pushes the engine settings with no custom words.
  QCoro::Task<EngineResult<void>> applyGlossary(QList<GlossaryEntry> entries) override;
  // Ignores `options`; results arrive as `final` events without latency.
  EngineResult<void> startStreaming(uint32_t vadHangoverFrames, SttStreamOptions options,
                                    EventHandler onEvent) override;
  // Blocks longer than one second go as several stream messages of one second at most.
  void sendAudio(AudioSamples samples) override;
  static constexpr size_t kMaxStreamBlockSamples = 16000;
  void finishStreaming() override;
  // Never fails.
  QCoro::Task<EngineResult<void>> waitForCompletion() override;
  void abortStreaming() override { finishStreaming(); }
  // Recordings over 60 s go as several calls (cut in pauses); the texts are joined and the times added.
  QCoro::Task<EngineResult<std::optional<RecognitionResult>>> transcribe(AudioSamples samples,
                                                                          uint32_t sampleRate) override;

  // --- the service's own steps ---
  // Stops the engine: SIGTERM, up to 3 s, then SIGKILL and up to 1 s more. Blocks for at most 4 s.
  void shutdown();
  QCoro::Task<void> killOrphanedEngines();
  QCoro::Task<EngineResult<void>> connect(int maxAttempts, std::chrono::milliseconds delay);
  QCoro::Task<EngineResult<QString>> healthCheck();
  QCoro::Task<EngineResult<void>> updateSettings(QStringList customWords);
  // Opens a stream whose results go to `onResult`. A call that loses its engine goes on in a new call on the
  // relaunched engine with its unanswered audio; when the engine does not come back (or the call breaks otherwise)
  // before the audio was finished, `onNotice` gets one `ended` notice meant for the user, and later audio is dropped.
  EngineResult<void> startStreaming(uint32_t vadHangoverFrames, std::function<void(RecognitionResult)> onResult,
                                    std::function<void(EngineNotice)> onNotice);

  // The running engine's pid (0 when none) and its endpoint.
  pid_t enginePid() const;
  EngineEndpoint endpoint() const;
  // The pid file's path; no value without a runtime folder.
  std::optional<QString> pidFilePath() const;

 signals:
  // The engine became ready, or stopped being ready (also when it ended by itself). Main thread.
  void readinessChanged(bool ready);

 private:
  std::shared_ptr<ParletClient> currentClient() const;
  void setReady(bool ready);
  void onEngineExit(platform::ChildExit exit, std::shared_ptr<std::atomic<bool>> expected);
  void relaunchIfEnded();
  QCoro::Task<void> relaunch(uint64_t lifetime);
  QCoro::Task<EngineResult<void>> launch(uint64_t lifetime);
  QCoro::Task<EngineResult<void>> spawnAndConnect(QString binary, QString models, EngineEndpoint endpoint);
  bool engineEndedDuringStart() const;
  // True once the engine is ready; false at the timeout, or at once when no relaunch can bring it back.
  QCoro::Task<bool> waitUntilReady(std::chrono::milliseconds timeout);
  // SIGKILL to an engine that missed a deadline; its exit then relaunches it.
  void stopStalledEngine(const char* what);
  // For a stream whose engine was lost (any thread): the relaunched engine's client once it is ready; none after
  // the timeout, or at once when shutdown() ran since `stops` was read (the stream's start).
  std::shared_ptr<ParletClient> waitForNewClient(const std::shared_ptr<ParletClient>& lost, uint64_t stops,
                                                 std::chrono::milliseconds timeout);
  void stopWaitingStreams();
  void stopProcess();
  void terminateProcess(platform::ChildProcess& process);
  std::chrono::milliseconds deadlineFor(size_t samples, uint32_t sampleRate) const;
  QCoro::Task<EngineResult<RecognitionResult>> transcribeOnce(std::shared_ptr<const AudioSamples> samples,
                                                              uint32_t sampleRate);

  Options options_;
  platform::Logger logger_;
  std::optional<EnginePidFile> pidFile_;
  QThreadPool pool_;

  std::atomic<bool> ready_ = false;
  std::atomic<bool> engineEnded_ = false;  // ended by itself and not yet running again
  bool relaunching_ = false;               // main thread
  std::string token_;                      // main thread: the running engine's access token
  uint64_t lifetime_ = 0;                  // main thread: counts start() and shutdown() calls
  EngineRelaunchPolicy relaunchPolicy_;    // main thread: the relaunches' pauses
  std::optional<QStringList> pushedWords_;  // main thread: the custom words of the last settings the engine took

  mutable std::mutex mutex_;  // guards the members below
  EngineEndpoint endpoint_;
  std::shared_ptr<ParletClient> client_;
  std::shared_ptr<ChunkQueue> queue_;
  std::optional<QFuture<void>> streamTask_;
  std::condition_variable clientChanged_;  // readiness changed, or streams waiting for a return must stop
  uint64_t stops_ = 0;                     // counts shutdown() calls
  uint64_t streamGeneration_ = 0;
  std::shared_ptr<std::atomic<bool>> exitExpected_;
  // Last: destroyed first, so its watcher thread stops before anything its handlers use.
  std::unique_ptr<platform::ChildProcess> process_;
};

}  // namespace sorvane::engine
