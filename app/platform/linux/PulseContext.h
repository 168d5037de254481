#pragma once
// One connection to the sound server (PulseAudio, or PipeWire's pulse server): a threaded main loop and a
// context, shared by the capture stream, the device list, the output volume and the cue players.
//
// The loop runs for the object's life. The context is made on first use and made again when it failed (the
// server went away), so a later request reconnects. A lost connection is also made again in the background, on a
// thread of the object's own (every half second at first, then up to every 5 s), so that the events of a restarted
// server arrive without waiting for a request. Events of sources, sinks and the server reach the listeners on the
// loop's thread, with the loop locked; a lost connection and a connection made again are reported to them too.
//
//   auto pulse = PulseContext::create("Sorvane");
//   PulseContext::Locked lock(*pulse);
//   if (auto ready = lock.ensureConnected(); !ready) ... ready.error().text();
//   pa_operation* op = pa_context_get_server_info(lock.context(), callback, &reply);
//   auto done = lock.await("pa_context_get_server_info", op);   // bounded; the callback must signal()
//
// Thread-safety: any thread may lock it, except that nothing may wait (Locked::await, ensureConnected) on the
// loop's own thread: those calls then fail at once instead of hanging.

#include "platform/SoundServerError.h"

#include "common/Expected.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace sorvane::platform {

class PulseContext {
 public:
  struct Listener {
    // A subscribed event (facility and type bits of pa_subscription_event_type_t) for the object `index`, from
    // context `c`, which may be used for further requests (never waited for here).
    std::function<void(pa_context* c, pa_subscription_event_type_t event, uint32_t index)> onEvent;
    // The context failed; every stream of it is gone.
    std::function<void()> onConnectionLost;
    // A connection was made again after a loss (the server may hold other sources and defaults now), to context
    // `c`, which may be used for further requests (never waited for here).
    std::function<void(pa_context* c)> onReconnected = {};
  };

  static constexpr std::chrono::milliseconds kDefaultTimeout{5000};

  static std::shared_ptr<PulseContext> create(std::string clientName);
  ~PulseContext();
  PulseContext(const PulseContext&) = delete;
  PulseContext& operator=(const PulseContext&) = delete;

  // Holds the loop's lock for its scope.
  class Locked {
   public:
    explicit Locked(PulseContext& pulse);
    ~Locked();
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    // A ready context, connecting (again) when there is none.
    quillon::Expected<void, SoundServerError> ensureConnected();
    // The current context; null before the first connection.
    pa_context* context() const;
    // Waits for the operation to finish (its callback or its state change signals the loop), at most `timeout`;
    // then unrefs it. Fails with `name` and the context's error when `op` is null, or with a time-out.
    quillon::Expected<void, SoundServerError> await(const char* name, pa_operation* op,
                                                    std::chrono::milliseconds timeout = kDefaultTimeout);
    // Waits until `done()` holds, at most `timeout`; true when it holds. Callbacks must signal() to wake it.
    bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = kDefaultTimeout);
    // The error of the context's last failed request, as `name` failed.
    SoundServerError error(const char* name) const;

   private:
    PulseContext& pulse_;
  };

  // Wakes every waiter; call from callbacks that complete something a waiter looks for.
  void signal();
  pa_threaded_mainloop* loop() const { return loop_; }

  // Listeners are called on the loop's thread. Add and remove them from any other thread.
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  explicit PulseContext(std::string clientName);
  quillon::Expected<void, SoundServerError> connectLocked();
  bool waitLocked(const std::function<bool()>& done, std::chrono::milliseconds timeout);
  void dropContextLocked();
  static void onState(pa_context* c, void* self);
  static void onSubscription(pa_context* c, pa_subscription_event_type_t event, uint32_t index, void* self);
  void reconnectLoop();

  std::string clientName_;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool wasReady_ = false;
  std::map<int, Listener> listeners_;  // guarded by the loop's lock
  int nextListener_ = 1;
  // The background reconnection: wanted after a loss, ended with the object.
  std::mutex reconnectMutex_;
  std::condition_variable reconnectWanted_;
  bool lost_ = false;
  bool stopping_ = false;
  std::thread reconnector_;
};

}  // namespace sorvane::platform
