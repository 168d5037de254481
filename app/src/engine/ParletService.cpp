#include "src/engine/ParletService.h"
#include "platform/PooledRun.h"

#include "src/core/AppSettings.h"
#include "src/engine/AudioPieces.h"
#include "src/engine/ChunkQueue.h"
#include "src/engine/EngineStderrForwarder.h"
#include "src/engine/EngineText.h"
#include "src/engine/ParletClient.h"
#include "src/engine/StreamCall.h"

#include "platform/PlatformFolders.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTimer>
#include <QFile>
#include <QPointer>

#include <algorithm>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace sorvane::engine {

namespace {

constexpr int kMaxWorkerThreads = 4;

EngineError notConnected() { return DictationAppError::recognitionFailed(QStringLiteral("Engine not connected")); }

}  // namespace

// 32 random bytes from the kernel, as 64 hexadecimal digits.
std::optional<std::string> ParletServiceOptions::randomToken() {
  unsigned char bytes[32];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    got += static_cast<size_t>(n);
  }
  return QByteArray(reinterpret_cast<const char*>(bytes), sizeof bytes).toHex().toStdString();
}

namespace {

// Ends the recorded process through a process descriptor opened while the record still matched, so a pid that
// was recycled in between is never signalled. True when it was found and has ended.
bool endRecordedProcess(const EngineRecord& record) {
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, record.pid, 0));
  if (fd < 0) return false;
  bool ended = false;
  if (EnginePidFile::stillRunning(record)) {
    auto waitEnd = [fd](int ms) {
      pollfd p{fd, POLLIN, 0};
      return ::poll(&p, 1, ms) > 0;
    };
    ::syscall(SYS_pidfd_send_signal, fd, SIGTERM, nullptr, 0);
    ended = waitEnd(3000);
    if (!ended) {
      ::syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0);
      ended = waitEnd(1000);
    }
  }
  ::close(fd);
  return ended;
}

}  // namespace

std::optional<QString> ParletServiceOptions::defaultRuntimeFolder() {
  return platform::systemFolders().runtimeFolder();
}

float ParletServiceOptions::defaultHotWordWeight() { return AppSettings().hotWordWeight(); }

ParletService::ParletService(ParletServiceOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), logger_(QStringLiteral("Parlet"), *options_.log) {
  if (options_.runtimeFolder)
    pidFile_.emplace(*options_.runtimeFolder + QStringLiteral("/sorvane-dictation-parlet.pid"));
  pool_.setMaxThreadCount(kMaxWorkerThreads);
}

ParletService::~ParletService() {
  {
    std::lock_guard lock(mutex_);
    if (queue_) queue_->finish();
  }
  pool_.waitForDone();
}

std::shared_ptr<ParletClient> ParletService::currentClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

pid_t ParletService::enginePid() const {
  std::lock_guard lock(mutex_);
  return process_ ? process_->pid() : 0;
}

EngineEndpoint ParletService::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

std::optional<QString> ParletService::pidFilePath() const {
  return pidFile_ ? std::optional(pidFile_->path()) : std::nullopt;
}

void ParletService::setReady(bool ready) {
  if (ready_.exchange(ready) != ready) emit readinessChanged(ready);
}

// --- start ---------------------------------------------------------------------------------------------------------

QCoro::Task<void> ParletService::killOrphanedEngines() {
  if (!pidFile_) co_return;
  const std::optional<EngineRecord> record = pidFile_->read();
  if (record && EnginePidFile::stillRunning(*record)) {
    const EngineRecord r = *record;
    QFuture<bool> ending = platform::runPooled(&pool_, [r] { return endRecordedProcess(r); });
    const bool ended = co_await ending;
    if (ended) logger_.info("Killed orphaned parlet process(es)");
  }
  pidFile_->remove();
}

QCoro::Task<EngineResult<void>> ParletService::start() {
  if (enginePid() != 0) shutdown();  // a second start is a complete relaunch
  QCoro::Task<> cleaning = killOrphanedEngines();
  co_await cleaning;

  const EngineResult<QString> binary = options_.bundle.engineBinaryPath();
  if (!binary) co_return engineFailure(binary.error());
  const EngineResult<QString> models = options_.bundle.modelsDirectoryPath();
  if (!models) co_return engineFailure(models.error());

  // A root-owned install cannot be changed and needs no change: only a file we cannot run is made executable.
  const QByteArray binaryPath = QFile::encodeName(*binary);
  if (::access(binaryPath.constData(), X_OK) != 0 && ::chmod(binaryPath.constData(), 0755) != 0)
    co_return engineFailure(platform::PlatformError::fromErrno(errno, QStringLiteral("chmod ") + *binary));

  logger_.info("Starting parlet: %{public}s", {*binary});
  logger_.info("Models path: %{public}s", {*models});

  const std::optional<EngineEndpoint> endpoint = chooseEngineEndpoint(options_.preferredPort);
  if (!endpoint)
    co_return engineFailure(DictationAppError::modelLoadFailed(QStringLiteral("no free loopback port")));
  const std::optional<std::string> token = options_.newToken ? options_.newToken() : std::nullopt;
  if (!token) co_return engineFailure(platform::PlatformError::fromErrno(errno, QStringLiteral("getrandom")));

  platform::ChildProcessSpec spec;
  spec.executable = *binary;
  spec.arguments = {QStringLiteral("--model"), *models, QStringLiteral("--addr"), endpoint->listenAddress()};
  spec.addedEnvironment = {{QStringLiteral("PARLET_AUTH_TOKEN"), QString::fromStdString(*token)}};
  spec.onStandardError = EngineStderrForwarder(logger_);
  auto launched = options_.launcher->launch(std::move(spec));
  if (!launched) co_return engineFailure(launched.error());

  std::unique_ptr<platform::ChildProcess> process = std::move(*launched);
  const pid_t pid = process->pid();
  auto expected = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    endpoint_ = *endpoint;
    exitExpected_ = expected;
    process_ = std::move(process);
  }
  engineEnded_ = false;
  logger_.info("Engine process started (pid: %d)", {static_cast<int>(pid)});
  if (pidFile_) {
    if (const auto record = recordOf(pid)) {
      if (auto written = pidFile_->write(*record); !written)
        logger_.error("Engine pid file not written: %{public}s", {describe(written.error())});
    }
  }
  // Registered after the process is stored, so the handler always finds it; an engine that already ended
  // calls it at once.
  {
    std::unique_lock lock(mutex_);
    platform::ChildProcess* p = process_.get();
    lock.unlock();
    p->setExitHandler([this, expected](platform::ChildExit exit) { onEngineExit(exit, expected); });
  }

  // Clients carry the token; each attempt sends it only once the port is known to be the engine's.
  token_ = *token;
  QCoro::Task<EngineResult<void>> connecting = connect(options_.connectAttempts, options_.connectDelay);
  const EngineResult<void> connected = co_await connecting;
  if (!connected) co_return connected;

  logger_.info("Parlet started and model loaded");
  setReady(true);
  co_return {};
}

QCoro::Task<EngineResult<void>> ParletService::connect(int maxAttempts, std::chrono::milliseconds delay) {
  maxAttempts = std::max(1, maxAttempts);
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    EngineEndpoint endpoint;
    pid_t pid = 0;
    std::optional<platform::ChildExit> ended;
    {
      std::lock_guard lock(mutex_);
      endpoint = endpoint_;
      if (process_) {
        pid = process_->pid();
        ended = process_->exitStatus();
      }
    }
    auto client = std::make_shared<ParletClient>(endpoint, token_);
    {
      std::lock_guard lock(mutex_);
      client_ = client;
    }
    EngineResult<QString> version = engineFailure(notConnected());
    if (ended) {
      // An engine that has ended will never answer: no point in waiting out the attempts.
      co_return engineFailure(DictationAppError::modelLoadFailed(
          QStringLiteral("Failed to connect to engine after %1 attempts: the engine process ended (%2)")
              .arg(attempt)
              .arg(ended->description())));
    }
    if (pid == 0 || !listenerBelongsTo(pid, endpoint)) {
      version = engineFailure(platform::PlatformError{
          ECONNREFUSED, QStringLiteral("the engine is not listening on %1").arg(endpoint.listenAddress())});
    } else {
      const auto deadline = options_.attemptDeadline;
      QFuture<EngineResult<QString>> answer =
          platform::runPooled(&pool_, [client, deadline] { return client->healthCheck(deadline); });
      version = co_await answer;
    }
    if (version) {
      logger_.info("Connected to engine v%{public}s (attempt %ld)", {*version, static_cast<long>(attempt)});
      co_return {};
    }
    if (attempt == maxAttempts) {
      co_return engineFailure(DictationAppError::modelLoadFailed(
          QStringLiteral("Failed to connect to engine after %1 attempts: %2")
              .arg(maxAttempts)
              .arg(describe(version.error()))));
    }
    logger_.debug("Connection attempt %ld failed, retrying...", {static_cast<long>(attempt)});
    QCoro::Task<> pause = QCoro::sleepFor(delay);
    co_await pause;
  }
  co_return engineFailure(notConnected());
}

// --- the engine's end ----------------------------------------------------------------------------------------------

void ParletService::onEngineExit(platform::ChildExit exit, std::shared_ptr<std::atomic<bool>> expected) {
  if (*expected) return;
  logger_.error("Engine process exited unexpectedly (%{public}s)", {exit.description()});
  engineEnded_ = true;
  // Watcher thread: not ready at once; the change is announced on the service's thread.
  if (ready_.exchange(false))
    QMetaObject::invokeMethod(this, [this] { emit readinessChanged(false); }, Qt::QueuedConnection);
}

void ParletService::relaunchIfEnded() {
  if (!engineEnded_ || relaunching_) return;
  relaunching_ = true;
  relaunch();  // runs on; the service lives as long as the application
}

QCoro::Task<void> ParletService::relaunch() {
  logger_.info("Relaunching the engine");
  engineEnded_ = false;
  QCoro::Task<EngineResult<void>> starting = start();
  const EngineResult<void> started = co_await starting;
  if (!started) logger_.error("Engine relaunch failed: %{public}s", {describe(started.error())});
  relaunching_ = false;
}

// --- shutdown ------------------------------------------------------------------------------------------------------

void ParletService::shutdown() {
  setReady(false);
  std::unique_ptr<platform::ChildProcess> process;
  {
    std::lock_guard lock(mutex_);
    if (queue_) queue_->finish();
    queue_.reset();
    client_.reset();
    if (exitExpected_) *exitExpected_ = true;
    process = std::move(process_);
  }
  if (!process) return;
  const pid_t pid = process->pid();
  terminateProcess(*process);
  process.reset();
  if (pidFile_) {
    if (const auto record = pidFile_->read(); record && record->pid == pid) pidFile_->remove();
  }
}

void ParletService::terminateProcess(platform::ChildProcess& process) {
  if (!process.isRunning()) return;
  process.sendSignal(SIGTERM);
  if (process.waitForExit(std::chrono::seconds(3))) {
    logger_.info("Engine process terminated");
    return;
  }
  logger_.error("Engine process did not exit on SIGTERM — sending SIGKILL");
  process.sendSignal(SIGKILL);
  if (process.waitForExit(std::chrono::seconds(1))) return;
  logger_.error("Engine process survived SIGKILL — port %d may still be held", {endpoint().port});
}

// --- calls ---------------------------------------------------------------------------------------------------------

QCoro::Task<EngineResult<QString>> ParletService::healthCheck() {
  auto client = currentClient();
  if (!client) co_return engineFailure(notConnected());
  QFuture<EngineResult<QString>> answer = platform::runPooled(&pool_, [client] { return client->healthCheck(); });
  co_return co_await answer;
}

QCoro::Task<EngineResult<void>> ParletService::applyGlossary(QList<GlossaryEntry>) {
  QCoro::Task<EngineResult<void>> push = updateSettings(QStringList());
  co_return co_await push;
}

QCoro::Task<EngineResult<void>> ParletService::updateSettings(QStringList customWords) {
  auto client = currentClient();
  if (!client) co_return engineFailure(notConnected());
  const float hotWordWeight = options_.hotWordWeight ? options_.hotWordWeight() : 3.0f;
  const QStringList words = cleanedCustomWords(customWords);
  stt::v1::UpdateSettingsRequest request;
  stt::v1::EngineSettings* settings = request.mutable_settings();
  settings->set_use_beam_search(!words.isEmpty());
  settings->set_beam_size(words.isEmpty() ? 0 : 4);
  settings->set_blank_penalty(1.0f);
  settings->set_hot_word_weight(words.isEmpty() ? 0.0f : hotWordWeight);
  settings->set_word_correction_threshold(0.0f);
  for (const QString& w : words) settings->add_custom_words(w.toStdString());
  settings->set_model_unload_timeout("");
  QFuture<EngineResult<void>> sending =
      platform::runPooled(&pool_, [client, request] { return client->updateSettings(request); });
  const EngineResult<void> sent = co_await sending;
  if (!sent) co_return sent;
  logger_.info(
      "Engine settings updated (customWords: %ld, hotWordWeight: %f, blankPenalty: 1.0, wordCorrectionThreshold: %f)",
      {static_cast<long>(words.size()), QString::number(hotWordWeight, 'f', 6), QString::number(0.0, 'f', 6)});
  co_return {};
}

QCoro::Task<EngineResult<std::optional<RecognitionResult>>> ParletService::transcribe(AudioSamples samples,
                                                                                       uint32_t sampleRate) {
  using Result = EngineResult<std::optional<RecognitionResult>>;
  auto client = currentClient();
  if (!client) co_return engineFailure(notConnected());
  relaunchIfEnded();
  auto work = [client, samples = std::move(samples), sampleRate]() -> EngineResult<RecognitionResult> {
    std::vector<AudioPiece> pieces = splitIntoPieces(samples);
    if (pieces.empty()) pieces.push_back({0, 0});  // no samples: one call with an empty audio field
    QString joined;
    uint32_t processingTimeMs = 0;
    for (const AudioPiece& piece : pieces) {
      stt::v1::TranscribeRequest request;
      setAudioBytes(request.mutable_audio_pcm_f32le(), samples.data() + piece.begin, piece.end - piece.begin);
      request.set_sample_rate(sampleRate);
      EngineResult<stt::v1::TranscribeResponse> reply = client->transcribe(request);
      if (!reply) return engineFailure(std::move(reply).error());
      appendSegmentText(joined, trimmedWhitespaceAndNewlines(QString::fromStdString(reply->text())));
      processingTimeMs = saturatingAdd(processingTimeMs, reply->processing_time_ms());
    }
    return localResult(joined, processingTimeMs);
  };
  QFuture<EngineResult<RecognitionResult>> transcribing = platform::runPooled(&pool_, std::move(work));
  EngineResult<RecognitionResult> result = co_await transcribing;
  if (!result) co_return engineFailure(std::move(result).error());
  logger_.info("Transcribe result: %{private}s (%ums)",
               {result->text.isEmpty() ? QStringLiteral("(empty)") : result->text, result->processingTimeMs});
  if (result->text.isEmpty()) co_return Result(std::optional<RecognitionResult>());
  co_return Result(std::optional<RecognitionResult>(std::move(*result)));
}

// --- streams -------------------------------------------------------------------------------------------------------

EngineResult<void> ParletService::startStreaming(uint32_t vadHangoverFrames, SttStreamOptions,
                                                 EventHandler onEvent) {
  auto onResult = [onEvent](RecognitionResult result) {
    if (onEvent) onEvent(EngineStreamEvent{EngineStreamEvent::Final{std::move(result), std::nullopt}});
  };
  auto onNotice = [onEvent](EngineNotice notice) {
    if (onEvent) onEvent(EngineStreamEvent{notice});
  };
  return startStreaming(vadHangoverFrames, std::move(onResult), std::move(onNotice));
}

EngineResult<void> ParletService::startStreaming(uint32_t vadHangoverFrames,
                                                 std::function<void(RecognitionResult)> onResult,
                                                 std::function<void(EngineNotice)> onNotice) {
  auto client = currentClient();
  if (!client) return engineFailure(notConnected());
  relaunchIfEnded();
  auto queue = std::make_shared<ChunkQueue>();
  const platform::Logger logger = logger_;
  auto run = [client, queue, vadHangoverFrames, logger, onResult = std::move(onResult),
              onNotice = std::move(onNotice)] {
    const StreamOutcome outcome = runTranscribeStream(*client, *queue, vadHangoverFrames, logger, onResult);
    if (outcome.endedBeforeFinish) {
      logger.error("Stream ended before its audio was finished: %{public}s", {describe(outcome.status)});
      if (onNotice) onNotice(EngineNotice{EngineNotice::Kind::ended, true});
    }
  };
  {
    std::lock_guard lock(mutex_);
    // A stream left open would wait for audio for ever: it is finished, its results still arrive.
    if (queue_) queue_->finish();
    queue_ = queue;
    streamTask_ = platform::runPooled(&pool_, std::move(run));
    ++streamGeneration_;
  }
  logger_.info("Streaming transcription started");
  return {};
}

void ParletService::sendAudio(AudioSamples samples) {
  std::shared_ptr<ChunkQueue> queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_;
  }
  if (!queue) return;
  // One message per second of audio at most: a whole recording handed over at once (a push-to-talk that became
  // hands-free) would otherwise be one message over the engine's 4 MiB request limit, and the stream would fail.
  if (samples.size() <= kMaxStreamBlockSamples) {
    queue->append(std::move(samples));
    return;
  }
  for (size_t begin = 0; begin < samples.size(); begin += kMaxStreamBlockSamples) {
    const size_t end = std::min(samples.size(), begin + kMaxStreamBlockSamples);
    queue->append(AudioSamples(samples.begin() + static_cast<std::ptrdiff_t>(begin),
                               samples.begin() + static_cast<std::ptrdiff_t>(end)));
  }
}

void ParletService::finishStreaming() {
  std::lock_guard lock(mutex_);
  if (!queue_) return;
  queue_->finish();
  queue_.reset();
}

QCoro::Task<EngineResult<void>> ParletService::waitForCompletion() {
  std::optional<QFuture<void>> task;
  uint64_t generation = 0;
  {
    std::lock_guard lock(mutex_);
    task = streamTask_;
    generation = streamGeneration_;
  }
  if (task) co_await *task;
  {
    std::lock_guard lock(mutex_);
    if (streamGeneration_ == generation) streamTask_.reset();  // not a stream opened meanwhile
  }
  co_return {};
}

}  // namespace sorvane::engine
