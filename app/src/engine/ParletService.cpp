/*
 * Launches the speech engine as a child process, connects to it over loopback and relaunches it
 * when it ends by itself. A launch clears away older engines, spawns a new one with its own token,
 * polls it until it answers, pushes the last settings again and then reports ready. Recognition
 * runs on a small worker pool, either as awaited calls or as a long-lived stream task fed through
 * a queue; both keep audio whose engine was lost and send it again. The main thread owns the
 * lifecycle, and each start or shutdown bumps a lifetime counter that coroutines compare after
 * every wait to find out that they are outdated. The mutex guards the process, client, endpoint
 * and stream state shared with the workers, and its condition variable wakes streams that wait for
 * a new engine.
 */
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
#include <QCoro/QCoroSignal>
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

// A stream holds one of these threads until it ends, even while it waits for a relaunched engine.
// Buffered calls, health checks, settings pushes and the clean-up of an orphaned engine share the
// others.
constexpr int kMaxWorkerThreads = 4;

// Not an RpcStatus, so isEngineLoss() is false for it: a transcription without a client fails
// directly instead of waiting for a relaunch.
EngineError notConnected() { return DictationAppError::recognitionFailed(QStringLiteral("Engine not connected")); }

// Also the answer when a newer start() has overtaken this one, not just after shutdown().
EngineError stoppedWhileStarting() {
  return DictationAppError::modelLoadFailed(QStringLiteral("The engine was stopped while it was starting"));
}

}  // namespace

// 32 random bytes from the kernel, as 64 hexadecimal digits.
std::optional<std::string> ParletServiceOptions::randomToken() {
  unsigned char bytes[32];
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
  // goes on from `got` until all 32 are there. Any other failure gives no token rather than a
  // partly filled one.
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
  // No descriptor usually means that the process is already gone, so there is nothing to end.
  if (fd < 0) return false;
  bool ended = false;
  if (EnginePidFile::stillRunning(record)) {
    auto waitEnd = [fd](int ms) {
      // A process descriptor becomes readable when its process ends. This works for a process that
      // is not our child, which waitpid could not wait for.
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
  // False covers two cases: the record no longer matched, so nothing was signalled, or the process
  // was still there after 3 s of SIGTERM and 1 s of SIGKILL.
  return ended;
}

}  // namespace

std::optional<QString> ParletServiceOptions::defaultRuntimeFolder() {
  return platform::systemFolders().runtimeFolder();
}

// Reads the settings anew on each call, so a changed weight takes effect with the next settings
// push, including the one after a relaunch.
float ParletServiceOptions::defaultHotWordWeight() { return AppSettings().hotWordWeight(); }

ParletService::ParletService(ParletServiceOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), logger_(QStringLiteral("Parlet"), *options_.log) {
  // `options` has been moved from by now, so the member is read. Without a folder pidFile_ stays
  // empty, and every step that uses it is skipped.
  if (options_.runtimeFolder)
    pidFile_.emplace(*options_.runtimeFolder + QStringLiteral("/sorvane-dictation-parlet.pid"));
  pool_.setMaxThreadCount(kMaxWorkerThreads);
}

// Pool tasks use `this`, so they must all end before any member goes. Streams waiting for an
// engine are woken first and the open queue is finished; otherwise waitForDone() could wait for a
// stream that is itself waiting for audio.
ParletService::~ParletService() {
  stopWaitingStreams();
  {
    std::lock_guard lock(mutex_);
    if (queue_) queue_->finish();
  }
  pool_.waitForDone();
}

// Hands out shared ownership: a call on a worker keeps its client alive even when stopProcess()
// drops client_ meanwhile. Having a client does not mean that the engine is ready, because
// connect() stores one before the engine has answered.
std::shared_ptr<ParletClient> ParletService::currentClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

// An engine that has ended still counts until stopProcess() takes it away, which is how launch()
// knows that there is something to clear first.
pid_t ParletService::enginePid() const {
  std::lock_guard lock(mutex_);
  return process_ ? process_->pid() : 0;
}

// Keeps its last value after a stop; terminateProcess() relies on that to name the port in its
// log.
EngineEndpoint ParletService::endpoint() const {
  std::lock_guard lock(mutex_);
  return endpoint_;
}

std::optional<QString> ParletService::pidFilePath() const {
  return pidFile_ ? std::optional(pidFile_->path()) : std::nullopt;
}

void ParletService::setReady(bool ready) {
  // The exchange tells whether the value really changed, so setting the same state twice emits one
  // signal.
  const bool changed = ready_.exchange(ready) != ready;
  {
    // Taking the mutex, though nothing is changed under it, closes a gap: a waiter that has just
    // found ready_ false but is not asleep yet would otherwise miss the notification. It is
    // released before the signal, so slots may call members that lock it.
    std::lock_guard lock(mutex_);  // a stream waiting for its engine's return sees the change
  }
  clientChanged_.notify_all();
  if (changed) emit readinessChanged(ready);
}

void ParletService::stopWaitingStreams() {
  {
    std::lock_guard lock(mutex_);
    // A counter instead of a flag: each stream compares it with the value read at its own start,
    // so a stream opened after a shutdown is not stopped by it and nothing has to be reset.
    ++stops_;
  }
  clientChanged_.notify_all();
}

// --- start ---------------------------------------------------------------------------------------------------------

QCoro::Task<void> ParletService::killOrphanedEngines() {
  if (!pidFile_) co_return;
  const std::optional<EngineRecord> record = pidFile_->read();
  // Checked here to skip the worker when nothing matches, and again in endRecordedProcess() once
  // the descriptor is open, where the pid can no longer change its meaning.
  if (record && EnginePidFile::stillRunning(*record)) {
    const EngineRecord r = *record;
    // Ending the process can take up to 4 s, so it is done on a worker and the main thread stays
    // free.
    QFuture<bool> ending = platform::runPooled(&pool_, [r] { return endRecordedProcess(r); });
    const bool ended = co_await ending;
    if (ended) logger_.info("Killed orphaned parlet process(es)");
  }
  // Removed whatever the outcome: a record that matched nothing is stale, and spawnAndConnect()
  // writes a new one.
  pidFile_->remove();
}

QCoro::Task<EngineResult<void>> ParletService::start() {
  // A second start is a complete relaunch: an earlier start or relaunch still under way gives up.
  const uint64_t lifetime = ++lifetime_;
  // An explicit start gives later relaunches their full number of attempts again.
  relaunchPolicy_.reset();
  QCoro::Task<EngineResult<void>> launching = launch(lifetime);
  co_return co_await launching;
}

// `lifetime` is the caller's value of lifetime_. If a relaunch passed 3 and start() has since made
// it 4, the next check after a wait ends this launch with an error, and the newer one carries on
// alone.
QCoro::Task<EngineResult<void>> ParletService::launch(uint64_t lifetime) {
  QPointer<ParletService> guard(this);
  // Also clears an engine that has already ended. It marks the exit as expected, so replacing a
  // running engine does not set off a relaunch.
  if (enginePid() != 0) stopProcess();
  QCoro::Task<> cleaning = killOrphanedEngines();
  co_await cleaning;
  // The guard comes first: if the service was destroyed during the wait, lifetime_ must not be
  // read any more.
  if (!guard || lifetime != lifetime_) co_return engineFailure(stoppedWhileStarting());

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
  QCoro::Task<EngineResult<void>> spawning = spawnAndConnect(*binary, *models, *endpoint);
  EngineResult<void> connected = co_await spawning;
  if (!guard) co_return connected;
  // Only an engine that has ended is retried. One that runs but does not answer keeps its error,
  // since another port would not help it.
  if (!connected && lifetime == lifetime_ && engineEndedDuringStart()) {
    // The free port may have been taken by another program between the probe and the engine's bind.
    if (const std::optional<EngineEndpoint> fresh = chooseEngineEndpoint(0)) {
      logger_.error("Engine ended while starting — retrying once on a fresh port");
      // Takes away the ended process with its pid record, client and exit flag, so the second
      // spawn starts from the same state as the first.
      stopProcess();
      QCoro::Task<EngineResult<void>> retrying = spawnAndConnect(*binary, *models, *fresh);
      connected = co_await retrying;
      if (!guard) co_return connected;
    }
  }
  // Checked before the result itself: once overtaken, even a successful connection must not be
  // reported as ready.
  if (lifetime != lifetime_) co_return engineFailure(stoppedWhileStarting());
  // A failed launch may leave its process in place; the next launch() or shutdown() stops it.
  if (!connected) co_return connected;

  logger_.info("Parlet started and model loaded");
  // A relaunched engine would otherwise decode with its own defaults: it gets the last settings first.
  if (pushedWords_) {
    QCoro::Task<EngineResult<void>> pushing = updateSettings(*pushedWords_);
    // The service is not ready yet, but the push works because connect() has already stored the
    // client. If it fails, the whole launch fails, and a relaunch counts it as a failed attempt.
    const EngineResult<void> pushed = co_await pushing;
    if (!guard) co_return pushed;
    if (lifetime != lifetime_) co_return engineFailure(stoppedWhileStarting());
    if (!pushed) {
      logger_.error("Engine settings could not be restored: %{public}s", {describe(pushed.error())});
      co_return pushed;
    }
  }
  // Comes last because it releases everything that waits: streams in waitForNewClient() and
  // transcriptions in waitUntilReady() use the new engine immediately.
  setReady(true);
  co_return {};
}

QCoro::Task<EngineResult<void>> ParletService::spawnAndConnect(QString binary, QString models,
                                                               EngineEndpoint endpoint) {
  const std::optional<std::string> token = options_.newToken ? options_.newToken() : std::nullopt;
  if (!token) co_return engineFailure(platform::PlatformError::fromErrno(errno, QStringLiteral("getrandom")));

  platform::ChildProcessSpec spec;
  spec.executable = binary;
  spec.arguments = {QStringLiteral("--model"), models, QStringLiteral("--addr"), endpoint.listenAddress()};
  // The token travels in the environment because a command line can be read by other users through
  // /proc.
  spec.addedEnvironment = {{QStringLiteral("PARLET_AUTH_TOKEN"), QString::fromStdString(*token)},
                           {QStringLiteral("PARLET_LOG_STYLE"), QStringLiteral("never")}};
  spec.onStandardError = EngineStderrForwarder(logger_);
  auto launched = options_.launcher->launch(std::move(spec));
  if (!launched) co_return engineFailure(launched.error());

  std::unique_ptr<platform::ChildProcess> process = std::move(*launched);
  const pid_t pid = process->pid();
  // Each process gets its own flag, shared with its exit handler. With one flag for all, preparing
  // a new engine would reset it, and a late exit report of the old engine would look like a crash.
  auto expected = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard lock(mutex_);
    endpoint_ = endpoint;
    exitExpected_ = expected;
    process_ = std::move(process);
  }
  // Must come before the exit handler is registered: an engine that has already ended sets it to
  // true from there, and a later reset would wipe that out.
  engineEnded_ = false;
  logger_.info("Engine process started (pid: %d)", {static_cast<int>(pid)});
  if (pidFile_) {
    if (const auto record = recordOf(pid)) {
      // A failed write is only logged. The engine runs normally, but a later run of the
      // application will not find it if it is left behind.
      if (auto written = pidFile_->write(*record); !written)
        logger_.error("Engine pid file not written: %{public}s", {describe(written.error())});
    }
  }
  // Registered after the process is stored, so the handler always finds it; an engine that already ended
  // calls it at once.
  {
    std::unique_lock lock(mutex_);
    platform::ChildProcess* p = process_.get();
    // Released first, so a handler called from within setExitHandler() does not run under the
    // mutex.
    lock.unlock();
    p->setExitHandler([this, expected](platform::ChildExit exit) { onEngineExit(exit, expected); });
  }

  // Clients carry the token; each attempt sends it only once the port is known to be the engine's.
  token_ = *token;
  // connect() gives up by itself when the service is stopped meanwhile.
  QCoro::Task<EngineResult<void>> connecting = connect(options_.connectAttempts, options_.connectDelay);
  co_return co_await connecting;
}

bool ParletService::engineEndedDuringStart() const {
  std::lock_guard lock(mutex_);
  return process_ && process_->exitStatus().has_value();
}

// With the default 20 attempts and 500 ms pauses, an engine that never opens its port is given up
// after 19 pauses, about 9.5 s. If every attempt also uses up its 2 s health check, that becomes
// about 49.5 s.
QCoro::Task<EngineResult<void>> ParletService::connect(int maxAttempts, std::chrono::milliseconds delay) {
  QPointer<ParletService> guard(this);
  const uint64_t lifetime = lifetime_;
  // Zero or a negative count still makes one attempt.
  maxAttempts = std::max(1, maxAttempts);
  for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
    EngineEndpoint endpoint;
    pid_t pid = 0;
    std::optional<platform::ChildExit> ended;
    {
      std::lock_guard lock(mutex_);
      // Read again for each attempt, so an engine that ends between two attempts is noticed at the
      // next one.
      endpoint = endpoint_;
      if (process_) {
        pid = process_->pid();
        ended = process_->exitStatus();
      }
    }
    auto client = std::make_shared<ParletClient>(endpoint, token_);
    {
      std::lock_guard lock(mutex_);
      // Stored before the engine has answered, because launch() pushes settings through
      // currentClient() ahead of readiness. Callers that need a working engine must check ready_
      // as well.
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
    // Early attempts normally end up here, while the engine has not opened its port yet. The
    // health check, which would send the token, is skipped, and the attempt counts as failed.
    if (pid == 0 || !listenerBelongsTo(pid, endpoint)) {
      version = engineFailure(platform::PlatformError{
          ECONNREFUSED, QStringLiteral("the engine is not listening on %1").arg(endpoint.listenAddress())});
    } else {
      const auto deadline = options_.attemptDeadline;
      QFuture<EngineResult<QString>> answer =
          platform::runPooled(&pool_, [client, deadline] { return client->healthCheck(deadline); });
      version = co_await answer;
      if (!guard || lifetime != lifetime_) co_return engineFailure(stoppedWhileStarting());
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
    if (!guard || lifetime != lifetime_) co_return engineFailure(stoppedWhileStarting());
  }
  // Not reached in practice: with at least one attempt, the last one returns inside the loop.
  co_return engineFailure(notConnected());
}

// --- the engine's end ----------------------------------------------------------------------------------------------

void ParletService::onEngineExit(platform::ChildExit exit, std::shared_ptr<std::atomic<bool>> expected) {
  // stopProcess() sets this flag before it sends a signal, so a planned stop is neither logged as
  // a crash nor followed by a relaunch.
  if (*expected) return;
  logger_.error("Engine process exited unexpectedly (%{public}s)", {exit.description()});
  // Set before ready_ is cleared: waitUntilReady() on the main thread may see ready_ false at once
  // and calls relaunchIfEnded(), which would do nothing while this is still false.
  engineEnded_ = true;
  // Watcher thread: not ready at once; the change is announced, and a ready engine relaunched, on the service's
  // thread. An engine that ends while starting is the start's failure, which its caller handles.
  if (ready_.exchange(false)) {
    QMetaObject::invokeMethod(
        this,
        [this] {
          emit readinessChanged(false);
          relaunchIfEnded();
        },
        Qt::QueuedConnection);
  }
}

void ParletService::relaunchIfEnded() {
  // Lets one relaunch loop run at a time. After a loop has given up, engineEnded_ is still true,
  // so the next transcription or stream that calls this starts a new series.
  if (!engineEnded_ || relaunching_) return;
  // Set before the call because the coroutine starts running inside it and may even finish there;
  // set afterwards, it could stay true for ever and block all later relaunches.
  relaunching_ = true;
  relaunch(lifetime_);  // runs on; it gives up when the service is stopped or destroyed
}

QCoro::Task<void> ParletService::relaunch(uint64_t lifetime) {
  QPointer<ParletService> guard(this);
  for (;;) {
    // No value means that the attempts are used up. The policy is then reset, so the next series
    // starts with its first delay again.
    const std::optional<std::chrono::milliseconds> delay = relaunchPolicy_.nextDelay();
    if (!delay) {
      logger_.error("Engine relaunch given up after %d attempts; the next dictation tries again",
                    {EngineRelaunchPolicy::kMaxAttempts});
      relaunchPolicy_.reset();
      break;
    }
    if (delay->count() > 0) {
      QCoro::Task<> pause = QCoro::sleepFor(*delay);
      co_await pause;
      if (!guard) co_return;
    }
    if (lifetime != lifetime_) break;
    logger_.info("Relaunching the engine");
    QCoro::Task<EngineResult<void>> launching = launch(lifetime);
    const EngineResult<void> started = co_await launching;
    if (!guard) co_return;
    if (lifetime != lifetime_) break;
    if (started) {
      // A later crash is a new event and gets the full series of attempts again.
      relaunchPolicy_.reset();
      break;
    }
    logger_.error("Engine relaunch failed: %{public}s", {describe(started.error())});
    // spawnAndConnect() has cleared this. It must be true again, or relaunchIfEnded() would do
    // nothing once this loop has given up.
    engineEnded_ = true;
  }
  relaunching_ = false;
  // A newer start superseded this relaunch and its engine has ended since: relaunch that one.
  if (lifetime != lifetime_) relaunchIfEnded();
}

QCoro::Task<bool> ParletService::waitUntilReady(std::chrono::milliseconds timeout) {
  QPointer<ParletService> guard(this);
  // A fixed end time on the steady clock: several readiness changes during the wait do not
  // lengthen it, and neither does a change of the system time.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (guard && !ready_) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) co_return false;
    relaunchIfEnded();
    if (!relaunching_) co_return false;  // nothing will bring it back
    // The signal also fires when readiness is lost, and the wait may simply time out, so its value
    // is ignored and the loop checks ready_ and the time left again.
    QCoro::Task<std::optional<bool>> change = qCoro(this, &ParletService::readinessChanged, left);
    co_await change;
  }
  co_return guard && ready_;
}

void ParletService::stopStalledEngine(const char* what) {
  // Held across the signal because streams call this from a worker: the main thread cannot take
  // process_ away between the check and the kill.
  std::lock_guard lock(mutex_);
  if (!process_ || !process_->isRunning()) return;
  logger_.error("%{public}s got no answer in time — restarting the engine (pid: %d)",
                {QString::fromLatin1(what), static_cast<int>(process_->pid())});
  // Its exit is unexpected: the engine is relaunched as after a crash.
  process_->sendSignal(SIGKILL);
}

// --- shutdown ------------------------------------------------------------------------------------------------------

void ParletService::shutdown() {
  ++lifetime_;  // a start or relaunch under way gives up at its next step
  stopWaitingStreams();
  // Keeps a relaunch that the exit handler has already queued from starting: relaunchIfEnded()
  // finds nothing to bring back.
  engineEnded_ = false;
  stopProcess();
}

void ParletService::stopProcess() {
  setReady(false);
  std::unique_ptr<platform::ChildProcess> process;
  {
    std::lock_guard lock(mutex_);
    if (queue_) queue_->finish();
    queue_.reset();
    client_.reset();
    // Must be set before terminateProcess(), since the exit may be reported as soon as the signal
    // arrives.
    if (exitExpected_) *exitExpected_ = true;
    // Moved out so that the wait of up to 4 s happens without the mutex; workers and sendAudio()
    // would otherwise block on it.
    process = std::move(process_);
  }
  if (!process) return;
  const pid_t pid = process->pid();
  terminateProcess(*process);
  process.reset();
  if (pidFile_) {
    // The file is left alone when it records another pid, because that entry does not belong to
    // this engine.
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

// A successful push also replaces pushedWords_ with an empty list, so a relaunched engine gets no
// custom words either.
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
  // Three usable words and a weight of 3.0 give beam search with size 4 and weight 3.0. If nothing
  // is left after cleaning, beam search is off and both size and weight are 0.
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
  // Remembered only once the engine has taken them, so a rejected list is not pushed again at a
  // relaunch. The uncleaned list is kept; each push cleans it anew.
  pushedWords_ = customWords;
  logger_.info(
      "Engine settings updated (customWords: %ld, hotWordWeight: %f, blankPenalty: 1.0, wordCorrectionThreshold: %f)",
      {static_cast<long>(words.size()), static_cast<double>(hotWordWeight), 0.0});
  co_return {};
}

namespace {

// A call that failed because the engine went away or stopped answering (rather than the engine's own answer).
bool isEngineLoss(const RpcStatus& status) {
  // Other codes are the engine's own verdict on the request, so these calls are not repeated.
  return status.code == RpcStatus::unavailable || status.code == RpcStatus::deadlineExceeded ||
         status.code == RpcStatus::cancelled;
}

bool isEngineLoss(const EngineError& error) {
  const auto* status = std::get_if<RpcStatus>(&error);
  return status && isEngineLoss(*status);
}

// Separates an engine that hangs from one that has gone: the hanging one still runs and must be
// killed before a relaunch can replace it.
bool isDeadlineExceeded(const EngineError& error) {
  const auto* status = std::get_if<RpcStatus>(&error);
  return status && status->code == RpcStatus::deadlineExceeded;
}

}  // namespace

namespace {

// Assumes 16000 samples per second, so 24000 samples give 1.5 s. Used for the log message only.
double durationOf(const std::vector<AudioSamples>& chunks) {
  size_t samples = 0;
  for (const AudioSamples& chunk : chunks) samples += chunk.size();
  return static_cast<double>(samples) / 16000.0;
}

}  // namespace

std::shared_ptr<ParletClient> ParletService::waitForNewClient(const std::shared_ptr<ParletClient>& lost,
                                                              uint64_t stops, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // Three conditions are needed: ready_ can still be true just after the loss, when client_ is
  // still the lost one, and connect() stores a new client before the engine is ready to be used.
  clientChanged_.wait_for(lock, timeout, [&] { return stops_ != stops || (client_ && client_ != lost && ready_); });
  // Checked again because the wait also ends at the timeout or after a shutdown, when there is no
  // client to hand out.
  if (stops_ != stops || !ready_ || client_ == lost) return nullptr;
  return client_;
}

std::chrono::milliseconds ParletService::deadlineFor(size_t samples, uint32_t sampleRate) const {
  // At 16000 Hz, 160000 samples are 10000 ms, so the default deadline is 30 s + 20 s = 50 s. A
  // sample rate of 0 avoids the division and leaves just the base.
  const int64_t audioMs = sampleRate > 0 ? static_cast<int64_t>(samples) * 1000 / sampleRate : 0;
  return options_.callDeadlineBase + std::chrono::milliseconds(2 * audioMs);
}

QCoro::Task<EngineResult<RecognitionResult>> ParletService::transcribeOnce(std::shared_ptr<const AudioSamples> samples,
                                                                            uint32_t sampleRate) {
  auto client = currentClient();
  if (!client) co_return engineFailure(notConnected());
  // A plain pointer is enough: the worker calls only deadlineFor(), and the destructor waits for
  // the pool.
  const ParletService* self = this;
  auto work = [client, samples, sampleRate, self]() -> EngineResult<RecognitionResult> {
    std::vector<AudioPiece> pieces = splitIntoPieces(*samples);
    if (pieces.empty()) pieces.push_back({0, 0});  // no samples: one call with an empty audio field
    QString joined;
    uint32_t processingTimeMs = 0;
    for (const AudioPiece& piece : pieces) {
      stt::v1::TranscribeRequest request;
      setAudioBytes(request.mutable_audio_pcm_f32le(), samples->data() + piece.begin, piece.end - piece.begin);
      request.set_sample_rate(sampleRate);
      // Each piece gets a deadline for its own length, so a long recording does not give a stalled
      // engine more time per call.
      EngineResult<stt::v1::TranscribeResponse> reply =
          client->transcribe(request, self->deadlineFor(piece.end - piece.begin, sampleRate));
      // One failed piece fails the whole recording, and the text joined so far is dropped. A
      // second transcribeOnce() therefore starts again from the first piece.
      if (!reply) return engineFailure(std::move(reply).error());
      appendSegmentText(joined, trimmedWhitespaceAndNewlines(QString::fromStdString(reply->text())));
      processingTimeMs = saturatingAdd(processingTimeMs, reply->processing_time_ms());
    }
    return localResult(joined, processingTimeMs);
  };
  QFuture<EngineResult<RecognitionResult>> transcribing = platform::runPooled(&pool_, std::move(work));
  co_return co_await transcribing;
}

QCoro::Task<EngineResult<std::optional<RecognitionResult>>> ParletService::transcribe(AudioSamples samples,
                                                                                       uint32_t sampleRate) {
  using Result = EngineResult<std::optional<RecognitionResult>>;
  QPointer<ParletService> guard(this);
  // Gives an engine another chance when its earlier relaunch series was given up.
  relaunchIfEnded();
  if (!ready_ && relaunching_) {
    logger_.notice("Transcribe waits for the engine to come back");
    QCoro::Task<bool> waiting = waitUntilReady(options_.engineReturnWait);
    // The result is not needed: if the engine did not come back, the call below fails with its own
    // error.
    co_await waiting;
    if (!guard) co_return engineFailure(notConnected());
  }
  // Shared with the worker, and kept for a second call when the engine is lost during the first.
  auto audio = std::make_shared<const AudioSamples>(std::move(samples));
  QCoro::Task<EngineResult<RecognitionResult>> first = transcribeOnce(audio, sampleRate);
  EngineResult<RecognitionResult> result = co_await first;
  if (!guard) co_return engineFailure(notConnected());
  if (!result && isEngineLoss(result.error())) {
    logger_.error("Transcribe failed with the engine lost (%{public}s) — the audio is kept for the engine's return",
                  {describe(result.error())});
    if (isDeadlineExceeded(result.error())) stopStalledEngine("Transcribe");
    // The exit may be noticed a moment after the broken call: give it that moment before waiting for the return.
    if (ready_) {
      QCoro::Task<std::optional<bool>> dropping =
          qCoro(this, &ParletService::readinessChanged, std::chrono::milliseconds(1000));
      co_await dropping;
      if (!guard) co_return engineFailure(notConnected());
    }
    QCoro::Task<bool> waiting = waitUntilReady(options_.engineReturnWait);
    const bool back = co_await waiting;
    if (!guard) co_return engineFailure(notConnected());
    if (back) {
      logger_.info("Engine is back — transcribing the kept audio");
      QCoro::Task<EngineResult<RecognitionResult>> second = transcribeOnce(audio, sampleRate);
      // The second result is final, even if this engine is lost too.
      result = co_await second;
      if (!guard) co_return engineFailure(notConnected());
    }
  }
  if (!result) co_return engineFailure(std::move(result).error());
  logger_.info("Transcribe result: %{private}s (%ums)",
               {result->text.isEmpty() ? QStringLiteral("(empty)") : result->text, result->processingTimeMs});
  // Empty text is a success without a value, so callers can tell silence from a failure.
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
  // Taken before relaunchIfEnded(), which can run into stopProcess() immediately and clear
  // client_. The stream then starts on the lost client and moves to the new one through the loop
  // below.
  auto client = currentClient();
  if (!client) return engineFailure(notConnected());
  relaunchIfEnded();
  auto queue = std::make_shared<ChunkQueue>();
  const platform::Logger logger = logger_;
  const auto idleBase = options_.callDeadlineBase;
  uint64_t stops = 0;  // a shutdown() after this one ends the wait for a lost engine's return
  {
    std::lock_guard lock(mutex_);
    // Read here and not in the task: a shutdown() that runs before a worker picks the task up
    // would otherwise go unnoticed.
    stops = stops_;
  }
  // `this` outlives the task: the destructor waits for the pool.
  auto run = [this, client, queue, vadHangoverFrames, logger, idleBase, stops, onResult = std::move(onResult),
              onNotice = std::move(onNotice)] {
    std::shared_ptr<ParletClient> current = client;
    std::vector<AudioSamples> replay;
    for (;;) {
      StreamOutcome outcome =
          runTranscribeStream(*current, *queue, vadHangoverFrames, logger, onResult, idleBase, std::move(replay));
      // Three outcomes: a lost engine leads to another round, a stream that broke off for another
      // reason gives the notice, and a normal end just leaves the loop.
      const bool lost = outcome.timedOut || (outcome.status.code != RpcStatus::ok && isEngineLoss(outcome.status));
      if (!lost) {
        if (outcome.endedBeforeFinish) {
          logger.error("Stream ended before its audio was finished: %{public}s", {describe(outcome.status)});
          if (onNotice) onNotice(EngineNotice{EngineNotice::Kind::ended, true});
        }
        break;
      }
      // A timed-out engine is still running, so without the kill no exit would be seen and no
      // relaunch would follow.
      if (outcome.timedOut) stopStalledEngine("Stream");
      // The words of the audio sent since the last result have not come back: that audio goes again, with the
      // audio that keeps coming meanwhile, into a stream on the relaunched engine.
      logger.error("Stream lost its engine (%{public}s) — %.1f s of audio kept for the engine's return",
                   {describe(outcome.status), durationOf(outcome.unanswered)});
      std::shared_ptr<ParletClient> next = waitForNewClient(current, stops, options_.engineReturnWait);
      if (!next) {
        logger.error("The engine did not come back — the stream's kept audio is dropped");
        // Once the caller has finished the stream, the missing end is only logged and no notice is
        // sent.
        if (!queue->isFinished() && onNotice) onNotice(EngineNotice{EngineNotice::Kind::ended, true});
        break;
      }
      logger.info("Engine is back — the stream goes on with its kept audio");
      current = std::move(next);
      // The next round sends this audio first. If that engine is lost as well, the loop goes round
      // again with whatever is unanswered then.
      replay = std::move(outcome.unanswered);
    }
    // The stream is over: later audio is dropped.
    queue->close();
  };
  {
    std::lock_guard lock(mutex_);
    // A stream left open would wait for audio for ever: it is finished, its results still arrive.
    if (queue_) queue_->finish();
    queue_ = queue;
    // Stored under the same lock as the new generation, so waitForCompletion() cannot pair one
    // stream's task with another's number.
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
  // After finishStreaming() or a stop there is no queue, and the audio is dropped silently.
  if (!queue) return;
  // One message per second of audio at most: a whole recording handed over at once (a push-to-talk that became
  // hands-free) would otherwise be one message over the engine's 4 MiB request limit, and the stream would fail.
  if (samples.size() <= kMaxStreamBlockSamples) {
    queue->append(std::move(samples));
    return;
  }
  // Blocks keep their order and the last one takes the rest: 40000 samples become 16000, 16000 and
  // 8000.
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
  // Later audio is dropped from here on, but the task keeps its own reference to the queue and
  // works through what is already in it. waitForCompletion() waits for that.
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
  // Waits on a copy without holding the mutex, so audio and new streams are not blocked. Without a
  // task it returns at once.
  if (task) co_await *task;
  {
    std::lock_guard lock(mutex_);
    // If generation 5 was awaited and startStreaming() has since made it 6, streamTask_ belongs to
    // the new stream and must stay, or nobody could wait for that one.
    if (streamGeneration_ == generation) streamTask_.reset();  // not a stream opened meanwhile
  }
  co_return {};
}

}  // namespace sorvane::engine
