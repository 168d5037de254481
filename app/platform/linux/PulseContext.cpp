/*
 * Keeps one PulseAudio connection for several users, on a threaded main loop whose lock guards the
 * context and the listeners. Callers hold a Locked, connect through ensureConnected and wait for
 * requests with await, which lets the loop's thread run meanwhile. When an established connection
 * fails, onState tells the listeners and wakes a second thread, which retries with growing pauses
 * and has onReconnected called on the loop's thread. Where both locks are needed, the loop's lock
 * is taken before reconnectMutex_, never the other way round.
 */
#include "platform/linux/PulseContext.h"
#include "platform/ThreadSignalStack.h"

#include <stdexcept>

namespace sorvane::platform {

namespace {

// Flips the sign of PulseAudio's code. A code of 0 becomes PA_ERR_UNKNOWN, so that a failure never
// carries the status of a success.
SoundServerError errorOf(const char* name, int paError) {
  return {QString::fromUtf8(name), -(paError == 0 ? PA_ERR_UNKNOWN : paError)};
}

}  // namespace

std::shared_ptr<PulseContext> PulseContext::create(std::string clientName) {
  return std::shared_ptr<PulseContext>(new PulseContext(std::move(clientName)));
}

PulseContext::PulseContext(std::string clientName) : clientName_(std::move(clientName)) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) throw std::runtime_error("cannot create the PulseAudio main loop");
  // The loop's thread is the library's own, so the stack is set up from inside it, as the first thing it runs.
  // Queued before the thread starts: the loop's event list may only change while nothing else uses it, and a
  // running loop could run and free the queued event before the library has finished setting it up (libpulse
  // then aborts: "Assertion '!e->dead' failed ... mainloop_defer_set_destroy()").
  pa_threaded_mainloop_once_unlocked(
      loop_, [](pa_threaded_mainloop*, void*) { ThreadSignalStack::ensureForCurrentThread(); }, nullptr);
  if (pa_threaded_mainloop_start(loop_) < 0) {
    // The destructor does not run when the constructor throws, so the loop is freed here.
    pa_threaded_mainloop_free(loop_);
    throw std::runtime_error("cannot start the PulseAudio main loop");
  }
  // Started last, since the thread uses the loop from its first reconnect on.
  reconnector_ = std::thread([this] { reconnectLoop(); });
}

PulseContext::~PulseContext() {
  {
    // Set under the mutex so that the reconnect thread cannot miss the wake-up between checking
    // its condition and going to sleep.
    std::lock_guard lock(reconnectMutex_);
    stopping_ = true;
  }
  reconnectWanted_.notify_all();
  // Joined without the loop's lock, which the thread may need to finish an attempt; the join can
  // therefore last as long as one connection attempt.
  reconnector_.join();
  pa_threaded_mainloop_lock(loop_);
  listeners_.clear();
  dropContextLocked();
  // The loop's thread needs this lock to finish, so stopping while holding it would deadlock.
  pa_threaded_mainloop_unlock(loop_);
  pa_threaded_mainloop_stop(loop_);
  pa_threaded_mainloop_free(loop_);
}

void PulseContext::signal() { pa_threaded_mainloop_signal(loop_, 0); }

int PulseContext::addListener(Listener listener) {
  pa_threaded_mainloop_lock(loop_);
  int id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  pa_threaded_mainloop_unlock(loop_);
  return id;
}

// Listeners are called with the loop's lock held, so when this returns on another thread, none of
// the removed listener's callbacks is still running.
void PulseContext::removeListener(int id) {
  pa_threaded_mainloop_lock(loop_);
  listeners_.erase(id);
  pa_threaded_mainloop_unlock(loop_);
}

void PulseContext::dropContextLocked() {
  if (!context_) return;
  // Without its callbacks the context can be disconnected on purpose without onState taking it for
  // a lost connection.
  pa_context_set_state_callback(context_, nullptr, nullptr);
  pa_context_set_subscribe_callback(context_, nullptr, nullptr);
  pa_context_disconnect(context_);
  pa_context_unref(context_);
  context_ = nullptr;
  wasReady_ = false;
}

void PulseContext::onState(pa_context* c, void* self) {
  auto* pulse = static_cast<PulseContext*>(self);
  pa_context_state_t state = pa_context_get_state(c);
  // wasReady_ is set only after connectLocked has succeeded, so a failed attempt just wakes its
  // waiter, and a loss is announced once.
  if (pulse->wasReady_ && !PA_CONTEXT_IS_GOOD(state)) {
    pulse->wasReady_ = false;
    // Copied: a listener may remove itself.
    auto listeners = pulse->listeners_;
    for (auto& [id, l] : listeners)
      if (l.onConnectionLost) l.onConnectionLost();
    {
      std::lock_guard lock(pulse->reconnectMutex_);
      pulse->lost_ = true;
    }
    pulse->reconnectWanted_.notify_all();
  }
  pulse->signal();
}

void PulseContext::reconnectLoop() {
  const ThreadSignalStack signalStack;
  std::unique_lock lock(reconnectMutex_);
  for (;;) {
    reconnectWanted_.wait(lock, [this] { return lost_ || stopping_; });
    // Each loss starts again at 500 ms; failed attempts then wait 1000, 2000, 4000 and from there
    // on 5000 ms, where doubling to 8000 is capped.
    auto pause = std::chrono::milliseconds(500);
    while (lost_ && !stopping_) {
      // A pause first: the server that went away is rarely back at once, and a stop ends the wait.
      if (reconnectWanted_.wait_for(lock, pause, [this] { return stopping_; })) break;
      // onState takes this mutex while it holds the loop's lock. Keeping it while taking that lock
      // below could leave the two threads waiting for each other.
      lock.unlock();
      bool connected = false;
      {
        Locked pulse(*this);
        // A request may have connected meanwhile.
        connected = static_cast<bool>(connectLocked());
        if (connected) {
          // Runs on the PulseAudio loop's thread, like the other callbacks here.
          pa_mainloop_api_once(
              pa_threaded_mainloop_get_api(loop_),
              [](pa_mainloop_api*, void* self) {
                auto* pulse = static_cast<PulseContext*>(self);
                // The connection may have been dropped between queuing this call and running it.
                if (!pulse->context_) return;
                auto listeners = pulse->listeners_;
                for (auto& [id, l] : listeners)
                  if (l.onReconnected) l.onReconnected(pulse->context_);
              },
              this);
        }
      }
      lock.lock();
      if (connected) lost_ = false;
      pause = std::min(pause * 2, std::chrono::milliseconds(5000));
    }
    if (stopping_) return;
  }
}

void PulseContext::onSubscription(pa_context* c, pa_subscription_event_type_t event, uint32_t index, void* self) {
  auto* pulse = static_cast<PulseContext*>(self);
  auto listeners = pulse->listeners_;
  for (auto& [id, l] : listeners)
    if (l.onEvent) l.onEvent(c, event, index);
}

// Needs the loop's lock. Returns at once while the connection is ready; otherwise it replaces the
// context and waits for the new one, letting go of the lock during the wait.
quillon::Expected<void, SoundServerError> PulseContext::connectLocked() {
  if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) return {};
  // The loop's own thread would have to process the very events it is waiting for, so a callback
  // cannot make a connection.
  if (pa_threaded_mainloop_in_thread(loop_)) return quillon::unexpected(errorOf("pa_context_connect", PA_ERR_BADSTATE));
  dropContextLocked();
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
  if (!context_) return quillon::unexpected(errorOf("pa_context_new", PA_ERR_INTERNAL));
  pa_context_set_state_callback(context_, &PulseContext::onState, this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    // The error code belongs to the context and has to be read before the context is dropped.
    SoundServerError e = errorOf("pa_context_connect", pa_context_errno(context_));
    dropContextLocked();
    return quillon::unexpected(e);
  }
  // Failure ends the wait as well, so a timeout is reported only when the server gave no verdict
  // in time.
  bool settled = waitLocked([this] {
    pa_context_state_t st = pa_context_get_state(context_);
    return st == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(st);
  }, kDefaultTimeout);
  if (pa_context_get_state(context_) != PA_CONTEXT_READY) {
    SoundServerError e =
        errorOf("pa_context_connect", settled ? pa_context_errno(context_) : PA_ERR_TIMEOUT);
    dropContextLocked();
    return quillon::unexpected(e);
  }
  wasReady_ = true;
  pa_context_set_subscribe_callback(context_, &PulseContext::onSubscription, this);
  pa_operation* op = pa_context_subscribe(
      context_,
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SINK |
                                          PA_SUBSCRIPTION_MASK_SERVER),
      nullptr, nullptr);
  if (op) pa_operation_unref(op);  // the subscription takes effect in order, before any later request
  return {};
}

// Needs the loop's lock, held once, and returns whether the condition came true before the
// timeout.
bool PulseContext::waitLocked(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  if (done()) return true;
  // On the loop's thread only a condition that already holds can succeed; await there reports a
  // timeout for a request that is still running.
  if (pa_threaded_mainloop_in_thread(loop_)) return false;
  struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
  } deadline{loop_};
  pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
  timeval tv{};
  pa_timeval_add(pa_gettimeofday(&tv), static_cast<pa_usec_t>(timeout.count()) * PA_USEC_PER_MSEC);
  // The wait call has no timeout of its own, so a timer event sets the flag and wakes it.
  pa_time_event* timer = api->time_new(
      api, &tv,
      [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
        auto* d = static_cast<Deadline*>(user);
        d->passed = true;
        pa_threaded_mainloop_signal(d->loop, 0);
      },
      &deadline);
  // Any signal on the loop ends a wait, including those meant for others, so the condition is
  // tested again each time. It is tested before the deadline, so an answer that arrives together
  // with the timer still counts.
  bool ok = false;
  while (!(ok = done()) && !deadline.passed) pa_threaded_mainloop_wait(loop_);
  // The timer points at the deadline on this stack frame and has to be gone before the return.
  api->time_free(timer);
  return ok;
}

// --- Locked ---------------------------------------------------------------------------------------------------------

PulseContext::Locked::Locked(PulseContext& pulse) : pulse_(pulse) { pa_threaded_mainloop_lock(pulse_.loop_); }
PulseContext::Locked::~Locked() { pa_threaded_mainloop_unlock(pulse_.loop_); }

quillon::Expected<void, SoundServerError> PulseContext::Locked::ensureConnected() { return pulse_.connectLocked(); }

pa_context* PulseContext::Locked::context() const { return pulse_.context_; }

// Reads the context's latest error, so it has to be called before another request can replace it.
SoundServerError PulseContext::Locked::error(const char* name) const {
  return errorOf(name, pulse_.context_ ? pa_context_errno(pulse_.context_) : PA_ERR_CONNECTIONTERMINATED);
}

bool PulseContext::Locked::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return pulse_.waitLocked(done, timeout);
}

// Takes over the caller's reference to the operation and releases it on every path. A null
// operation means the request could not be sent and becomes an error.
quillon::Expected<void, SoundServerError> PulseContext::Locked::await(const char* name, pa_operation* op,
                                                                      std::chrono::milliseconds timeout) {
  if (!op) return quillon::unexpected(error(name));
  // Wakes the waiter on a state change too: an operation cancelled by a lost connection never runs
  // its reply callback.
  pa_operation_set_state_callback(
      op, [](pa_operation*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
      pulse_.loop_);
  bool finished = waitUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }, timeout);
  // Read before the cancel below, which would change it.
  pa_operation_state_t state = pa_operation_get_state(op);
  // After a cancel the reply callback no longer runs, so callers may keep the reply on their
  // stack.
  if (!finished) pa_operation_cancel(op);
  pa_operation_set_state_callback(op, nullptr, nullptr);
  pa_operation_unref(op);
  if (!finished) return quillon::unexpected(errorOf(name, PA_ERR_TIMEOUT));
  if (state != PA_OPERATION_DONE) return quillon::unexpected(error(name));
  return {};
}

}  // namespace sorvane::platform
