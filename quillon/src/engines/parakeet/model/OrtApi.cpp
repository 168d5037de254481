#include "engines/parakeet/model/OrtApi.h"

#include "log/Log.h"

#include <mutex>
#include <string>

namespace quillon::parakeet {
namespace {

// The runtime's own messages go through the engine's logger, so standard error keeps one line format.
void forward_ort_log(void*, OrtLoggingLevel severity, const char* category, const char*, const char*,
                     const char* message) {
  using log::Level;
  const Level level = severity >= ORT_LOGGING_LEVEL_ERROR     ? Level::Error
                      : severity == ORT_LOGGING_LEVEL_WARNING ? Level::Warn
                      : severity == ORT_LOGGING_LEVEL_INFO    ? Level::Debug
                                                              : Level::Trace;
  QLOG_AT(level, "quillon::engines::parakeet::model", "onnxruntime [{}] {}", category ? category : "",
          message ? message : "");
}

}  // namespace

const OrtApi* ort_api_or_null() {
  static const OrtApi* api = OrtGetApiBase()->GetApi(kOrtApiVersion);
  return api;
}

const OrtApi& ort_api() { return *ort_api_or_null(); }

std::optional<ParakeetError> ort_check(OrtStatus* status) {
  if (status == nullptr) return std::nullopt;
  const OrtApi& api = ort_api();
  ParakeetError e = ParakeetError::ort(static_cast<int>(api.GetErrorCode(status)), api.GetErrorMessage(status));
  api.ReleaseStatus(status);
  return e;
}

Expected<OrtEnv*, ParakeetError> ort_env() {
  // Created once and kept for the life of the process: sessions must not outlive it, and the engine reloads
  // models many times.
  static std::once_flag once;
  static OrtEnv* env = nullptr;
  static std::optional<ParakeetError> failure;
  std::call_once(once, [] {
    if (ort_api_or_null() == nullptr) {
      failure = ParakeetError::ort(0, "ONNX Runtime does not provide API version " + std::to_string(kOrtApiVersion) +
                                          " (runtime " + OrtGetApiBase()->GetVersionString() + ")");
      return;
    }
    failure = ort_check(
        ort_api().CreateEnvWithCustomLogger(forward_ort_log, nullptr, ORT_LOGGING_LEVEL_WARNING, "quillon", &env));
  });
  if (failure) return unexpected(*failure);
  return env;
}

const OrtMemoryInfo* cpu_memory_info() {
  static OrtMemoryInfo* info = [] {
    OrtMemoryInfo* p = nullptr;
    // Creating a CPU memory description only fails on allocation failure; a null result makes the tensor
    // creation that uses it fail with the runtime's own message.
    if (auto e = ort_check(ort_api().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &p))) p = nullptr;
    return p;
  }();
  return info;
}

}  // namespace quillon::parakeet
