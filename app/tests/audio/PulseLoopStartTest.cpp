// The sound-server connection's loop start. libpulse's once-call queues a deferred event on the loop and then
// finishes setting it up; a loop that already runs can take and free the event in between, and libpulse aborts
// ("Assertion '!e->dead' failed ... mainloop_defer_set_destroy()"). On a loaded machine that happened at random;
// here the library's second step is slowed down (this program's pa_mainloop_api_once stands in front of the
// library's own), so that a loop started too early takes the event every time.
#include "platform/linux/PulseContext.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::atomic<int> slowedCalls = 0;
std::atomic<void (*)(pa_defer_event*, pa_defer_event_destroy_cb_t)> librarySetDestroy = nullptr;

void slowSetDestroy(pa_defer_event* event, pa_defer_event_destroy_cb_t destroy) {
  ++slowedCalls;
  std::this_thread::sleep_for(100ms);  // a running loop wakes for the new event meanwhile
  librarySetDestroy.load()(event, destroy);
}

}  // namespace

// Every once-call of the process comes here first (the library calls its own through the symbol table).
extern "C" void pa_mainloop_api_once(pa_mainloop_api* api, void (*callback)(pa_mainloop_api*, void*), void* userdata) {
  using Once = void (*)(pa_mainloop_api*, void (*)(pa_mainloop_api*, void*), void*);
  static const auto library = reinterpret_cast<Once>(::dlsym(RTLD_NEXT, "pa_mainloop_api_once"));
  if (api->defer_set_destroy != slowSetDestroy) {
    librarySetDestroy = api->defer_set_destroy;
    api->defer_set_destroy = slowSetDestroy;
  }
  library(api, callback, userdata);
}

namespace sorvane::platform {
namespace {

TEST(PulseLoopStartTest, TheLoopsFirstCallIsQueuedBeforeTheLoopRuns) {
  for (int i = 0; i < 3; ++i) {
    const int before = slowedCalls;
    auto pulse = PulseContext::create("sorvane-test");
    EXPECT_EQ(slowedCalls, before + 1) << "the loop's set-up call goes through the library's once-call";
  }
}

}  // namespace
}  // namespace sorvane::platform
