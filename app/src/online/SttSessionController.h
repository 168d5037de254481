#pragma once
// Runs one online speech session at a time over the relay's speech stream: fetches a ticket, opens a
// RelaySttStreamClient, keeps audio while the socket is not open (at most 500 chunks, the oldest dropped), turns
// relay frames into EngineStreamEvents for the session's handler, guards the connection with deadlines, reconnects
// when the relay ends a stream for a reason that allows it (SttSessionRules) and otherwise ends the session with a
// notice: `unavailable` then `ended` (false) means "continue on the local engine", `ended` (true) "tell the user".
//
// Deadlines: 5.0 s from a client's adoption to its open (kConnectDeadline); 1.5 s from a finish() before the open
// (kFinishDeadline; it replaces a running connect deadline); the completion wait's 10 s, or 20 s when the last
// connection carried vocabulary. Each deadline and time-out carries its session's generation and acts only on it,
// and the check that ends a session marks it ended under the same lock, so a session ends, and notifies, once.
// A close with 1008 forgets the cached ticket. start() releases a waiter of the previous session.
//
// Threads: everything on the main thread (which runs the scheduler's timers and the posted calls), except send(),
// which may come from any thread. The state is one mutex, never held while a client, the ticket source, a handler
// or a waiter is called. Every send while open, the drain of the buffered audio and the end of stream are posted to
// the main thread under that mutex, so live audio never overtakes buffered audio. Events and waiters run from
// the main loop (posted calls, timers, the socket's events), never inside a call to the controller.

#include "src/online/RelaySttStreamClient.h"
#include "src/online/SttTicketSource.h"

#include "src/core/Types.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace sorvane::online {

class SttSessionController {
 public:
  static constexpr std::chrono::milliseconds kConnectDeadline{5000};
  static constexpr std::chrono::milliseconds kFinishDeadline{1500};
  static constexpr std::chrono::milliseconds kCompletionTimeout{10000};
  static constexpr std::chrono::milliseconds kCompletionTimeoutWithVocabulary{20000};
  static constexpr size_t kMaxPendingBuffers = 500;

  using EventHandler = std::function<void(const EngineStreamEvent&)>;
  using Post = std::function<void(std::function<void()>)>;  // runs a call on the main thread, in order
  using ConnectionFactory = std::function<std::unique_ptr<SttStreamConnection>()>;

  struct Parts {
    SttTicketSource& tickets;
    ConnectionFactory connections;
    std::function<RelaySttStreamClient::Endpoint()> endpoint;
    platform::Scheduler& scheduler;
    Post post;
    platform::SystemLog& log = platform::SystemLog::standard();
  };

  explicit SttSessionController(Parts parts);
  ~SttSessionController();
  SttSessionController(const SttSessionController&) = delete;
  SttSessionController& operator=(const SttSessionController&) = delete;

  // The base64 additional vocabulary sent with every later connection, reconnects included.
  void setAdditionalVocabulary(std::optional<QString> base64);
  // Begins a new session (the previous one is dropped without a notice) and connects.
  void start(const SttStreamOptions& options, EventHandler onEvent);
  // One block of 16 kHz mono samples: sent when open, else kept; dropped once the session has ended. Any thread.
  void send(std::span<const float> samples);
  // The end of the session's audio: the end of stream goes out once the buffered audio has.
  void finish();
  // Calls `resume` (posted) once the session has ended or its completion time-out has passed; a waiter that was
  // already waiting is released.
  void waitForCompletion(std::function<void()> resume);
  // Ends the session at once without a notice, dropping the socket.
  void abort();

 private:
  struct Ending {
    std::vector<EngineStreamEvent> notices;
    bool abortClient = false;
  };

  void scheduleConnect();
  void onTicket(uint64_t generation, RelayAuthService::TicketResult result);
  void openStream(uint64_t generation, const QString& ticket);
  void handleOpen(uint64_t serial);
  void handleFrame(uint64_t serial, const SttInboundFrame& frame);
  void handleClose(uint64_t serial, SttCloseReason reason);
  void armFinishDeadline(std::unique_lock<std::mutex>& lock);
  // Posts the buffered audio, in order, to the current client (lock held).
  void postDrain(std::unique_lock<std::mutex>& lock);
  void postEndOfStream(std::unique_lock<std::mutex>& lock);
  // Ends the session of `generation` (none: the current one) with `ending`, when it has not ended yet.
  void endSession(std::optional<uint64_t> generation, Ending ending);
  void emitEvent(uint64_t generation, const EngineStreamEvent& event);
  // Deletes a finished client on a later turn of the event loop, since its end can be reported from inside one of
  // its own calls.
  void release(std::unique_ptr<RelaySttStreamClient> client);
  // The client of `serial` when it is still the adopted one (main thread).
  RelaySttStreamClient* clientOf(uint64_t serial);

  SttTicketSource& tickets_;
  ConnectionFactory connections_;
  std::function<RelaySttStreamClient::Endpoint()> endpoint_;
  platform::Scheduler& scheduler_;
  Post post_;
  platform::SystemLog& log_;
  platform::Logger logger_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // posted calls and ticket answers check it

  mutable std::mutex mutex_;
  bool connectedWithVocab_ = false;
  SttStreamOptions streamOptions_;
  uint64_t generation_ = 0;
  uint64_t clientSerial_ = 0;  // the adopted client's number; 0 none
  uint64_t nextSerial_ = 0;
  std::unique_ptr<RelaySttStreamClient> client_;
  std::deque<std::vector<float>> pendingAudio_;
  bool isOpen_ = false;
  bool isFinishing_ = false;
  bool isStopped_ = false;
  int reconnectAttempt_ = 0;
  bool hasEverOpened_ = false;
  bool needsFinishDeadline_ = false;
  std::optional<QString> additionalVocab_;
  EventHandler onEvent_;
  std::function<void()> completion_;
  std::unique_ptr<platform::Timer> connectDeadline_;
  std::unique_ptr<platform::Timer> finishDeadline_;
  std::unique_ptr<platform::Timer> completionTimeout_;
};

}  // namespace sorvane::online
