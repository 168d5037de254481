#pragma once
// Access to the ONNX Runtime C API (version 22) and owning handles for its objects.
//
// ort_api() and ort_env() are process-wide and created on first use (thread-safe). Every OrtStatus is turned into
// a ParakeetError of kind Ort carrying the runtime's code and message.

#include "common/Expected.h"
#include "engines/parakeet/model/ParakeetError.h"

#include <onnxruntime_c_api.h>

#include <memory>
#include <optional>

namespace quillon::parakeet {

inline constexpr uint32_t kOrtApiVersion = 22;

// The API table, or nullptr when the loaded runtime does not offer version 22.
const OrtApi* ort_api_or_null();
// Precondition: ort_api_or_null() != nullptr (checked by ort_env(), which every session creation goes through).
const OrtApi& ort_api();
// The process-wide environment; the runtime's warnings and errors go to the library's logger. Errors: Ort when the runtime is unusable.
Expected<OrtEnv*, ParakeetError> ort_env();

// Converts and releases a status; nullopt for success (a null status).
std::optional<ParakeetError> ort_check(OrtStatus* status);

struct OrtReleaser {
  void operator()(OrtSession* p) const { ort_api().ReleaseSession(p); }
  void operator()(OrtSessionOptions* p) const { ort_api().ReleaseSessionOptions(p); }
  void operator()(OrtValue* p) const { ort_api().ReleaseValue(p); }
  void operator()(OrtMemoryInfo* p) const { ort_api().ReleaseMemoryInfo(p); }
  void operator()(OrtTypeInfo* p) const { ort_api().ReleaseTypeInfo(p); }
  void operator()(OrtTensorTypeAndShapeInfo* p) const { ort_api().ReleaseTensorTypeAndShapeInfo(p); }
};

using SessionPtr = std::unique_ptr<OrtSession, OrtReleaser>;
using SessionOptionsPtr = std::unique_ptr<OrtSessionOptions, OrtReleaser>;
using ValuePtr = std::unique_ptr<OrtValue, OrtReleaser>;
using TypeInfoPtr = std::unique_ptr<OrtTypeInfo, OrtReleaser>;
using TensorInfoPtr = std::unique_ptr<OrtTensorTypeAndShapeInfo, OrtReleaser>;

// CPU memory description used for every tensor this library hands to the runtime.
const OrtMemoryInfo* cpu_memory_info();

}  // namespace quillon::parakeet
