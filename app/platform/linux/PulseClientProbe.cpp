/*
 * Answers whether the sound server turns this client away, either through a throwaway connection
 * on a private loop or through the shared PulseContext. In both cases only an access or
 * authentication error counts as a refusal.
 */
#include "platform/linux/PulseClientProbe.h"
#include "platform/linux/PulseContext.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop.h>

namespace sorvane::platform {

bool PulseClientProbe::refusesThisClient() {
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return false;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Sorvane permission probe");
  bool refused = false;
  if (context && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    const auto deadline = std::chrono::steady_clock::now() + kTimeout;
    // Drives the loop by hand on the calling thread until the connection is ready, has failed or
    // runs out of time; only the failed case can set refused.
    for (;;) {
      const pa_context_state_t state = pa_context_get_state(context);
      if (state == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(state)) {
        const int error = pa_context_errno(context);
        refused = error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY;
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      // The poll sleeps at most 50 ms (given in microseconds), so the deadline is checked even
      // when the server stays silent.
      if (pa_mainloop_prepare(loop, 50 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        break;
    }
    pa_context_disconnect(context);
  } else if (context) {
    const int error = pa_context_errno(context);
    refused = error == PA_ERR_ACCESS || error == PA_ERR_AUTHKEY;
  }
  // The context uses the loop's API and has to go before it.
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return refused;
}

bool PulseClientProbe::refusesThisClient(PulseContext& pulse) {
  PulseContext::Locked lock(pulse);
  const quillon::Expected<void, SoundServerError> ready = lock.ensureConnected();
  if (ready) return false;
  // Statuses are PulseAudio's error codes with the sign flipped.
  return ready.error().status == -PA_ERR_ACCESS || ready.error().status == -PA_ERR_AUTHKEY;
}

}  // namespace sorvane::platform
