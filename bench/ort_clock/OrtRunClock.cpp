#include "OrtRunClock.h"

#include <dlfcn.h>
#include <onnxruntime_c_api.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::atomic<std::int64_t> g_nanos{0};
std::atomic<std::uint64_t> g_runs{0};

const OrtApiBase* g_real_base = nullptr;
const OrtApi* g_real_api = nullptr;
OrtApi g_timed_api;  // the runtime's table (the prefix this header declares) with Run replaced

OrtStatus* ORT_API_CALL timed_run(OrtSession* session, const OrtRunOptions* options, const char* const* input_names,
                                  const OrtValue* const* inputs, size_t input_count, const char* const* output_names,
                                  size_t output_count, OrtValue** outputs) noexcept {
  const auto start = std::chrono::steady_clock::now();
  OrtStatus* status =
      g_real_api->Run(session, options, input_names, inputs, input_count, output_names, output_count, outputs);
  g_nanos.fetch_add(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count(),
                    std::memory_order_relaxed);
  g_runs.fetch_add(1, std::memory_order_relaxed);
  return status;
}

const OrtApiBase* real_base() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The program's only reference to the runtime library is this function, which it now defines itself, so the
    // linker may have dropped the library: open it by its path.
    using GetBase = const OrtApiBase* (*)();
    void* library = dlopen(ORT_RUN_CLOCK_LIBRARY, RTLD_NOW | RTLD_GLOBAL);
    auto get = library ? reinterpret_cast<GetBase>(dlsym(library, "OrtGetApiBase")) : nullptr;
    if (get == nullptr) {
      std::fprintf(stderr, "OrtRunClock: cannot load %s: %s\n", ORT_RUN_CLOCK_LIBRARY, dlerror());
      std::abort();
    }
    g_real_base = get();
  });
  return g_real_base;
}

const OrtApi* ORT_API_CALL timed_get_api(uint32_t version) noexcept {
  const OrtApi* api = real_base()->GetApi(version);
  if (api == nullptr) return nullptr;
  static std::once_flag once;
  std::call_once(once, [api] {
    // Every version the runtime offers is served by the same table.
    g_real_api = api;
    g_timed_api = *api;
    g_timed_api.Run = timed_run;
  });
  return &g_timed_api;
}

const char* ORT_API_CALL version_string() noexcept { return real_base()->GetVersionString(); }

const OrtApiBase g_timed_base = {timed_get_api, version_string};

}  // namespace

extern "C" const OrtApiBase* ORT_API_CALL OrtGetApiBase(void) NO_EXCEPTION { return &g_timed_base; }

namespace bench {

OrtRunTotals ort_run_totals() {
  return {std::chrono::nanoseconds(g_nanos.load()), g_runs.load()};
}

void reset_ort_run_totals() {
  g_nanos = 0;
  g_runs = 0;
}

}  // namespace bench
