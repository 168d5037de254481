#pragma once
// Access to the ONNX Runtime C API (version 22) and owning handles for its objects.
//
// ort_api() and ort_env() are process-wide and created on first use (thread-safe). Every OrtStatus is turned into
// a ParakeetError of kind Ort carrying the runtime's code and message.

#include "common/Expected.h"
#include "engines/parakeet/model/ParakeetError.h"

#include <onnxruntime_c_api.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <type_traits>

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

template <class T>
constexpr ONNXTensorElementDataType element_type_of() {
  static_assert(std::is_same_v<T, float> || std::is_same_v<T, int64_t> || std::is_same_v<T, int32_t>);
  if constexpr (std::is_same_v<T, float>) return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  else if constexpr (std::is_same_v<T, int64_t>) return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
  else return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32;
}

// A tensor over `count` elements of caller memory at `data`, shaped `shape` (no copy; count must be the product
// of shape, and a scalar has an empty shape). The memory must outlive the tensor. As an input the runtime only
// reads it; passed as an output slot to run_into() the runtime writes the output into it, so only hand out
// memory the caller may write. Errors: Ort when the runtime refuses the tensor.
template <class T>
Expected<ValuePtr, ParakeetError> wrap_tensor(const T* data, std::size_t count, std::span<const int64_t> shape) {
  const OrtMemoryInfo* memory = cpu_memory_info();
  if (memory == nullptr) return unexpected(ParakeetError::ort(ORT_FAIL, "no CPU memory description for tensors"));
  OrtValue* raw = nullptr;
  if (auto e = ort_check(ort_api().CreateTensorWithDataAsOrtValue(memory, const_cast<T*>(data), count * sizeof(T),
                                                                  shape.data(), shape.size(), element_type_of<T>(),
                                                                  &raw)))
    return unexpected(*e);
  return ValuePtr(raw);
}

}  // namespace quillon::parakeet
