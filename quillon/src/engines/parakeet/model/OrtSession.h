#pragma once
// OrtModelSession: one ONNX Runtime session and the model's declared inputs and outputs in declaration order.
//
// Thread-safety: run() may be called from several threads (ONNX Runtime sessions are thread-safe for Run); the
// lists are immutable after creation. Move-only.

#include "engines/parakeet/model/NdArray.h"
#include "engines/parakeet/model/OrtApi.h"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillon::parakeet {

// One declared input or output. For a tensor: element type and declared dimensions (a symbolic dimension
// reads as -1).
struct ValueInfo {
  std::string name;
  bool is_tensor = false;
  ONNXType onnx_type = ONNX_TYPE_UNKNOWN;
  ONNXTensorElementDataType element_type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  std::vector<int64_t> dims;

  // e.g. "tensor(float)[-1, 80, -1]" or "sequence"
  std::string describe() const;
};

// Session options the library always uses: all graph optimisations, CPU provider without the memory arena,
// parallel execution, runtime-default thread pools.
Expected<SessionOptionsPtr, ParakeetError> make_session_options();

// Session options for a small network run frame by frame from one thread: all graph optimisations, sequential
// execution, one intra-op and one inter-op thread (thread pools would cost more than the network itself).
Expected<SessionOptionsPtr, ParakeetError> make_single_thread_session_options();

class OrtModelSession {
 public:
  // Creates the session from `path`. Errors: Ort (missing file, invalid model, ...).
  static Expected<OrtModelSession, ParakeetError> create(const std::filesystem::path& path,
                                                         const OrtSessionOptions& options);

  const std::vector<ValueInfo>& inputs() const { return inputs_; }
  const std::vector<ValueInfo>& outputs() const { return outputs_; }
  const ValueInfo* find_input(std::string_view name) const;
  bool valid() const { return session_ != nullptr; }

  // Runs the session with the given named inputs and asks for every declared output; `outputs` receives them in
  // declaration order (resized to outputs().size()).
  std::optional<ParakeetError> run(std::span<const char* const> input_names, std::span<const OrtValue* const> inputs,
                                   std::vector<ValuePtr>& outputs) const;

  // Like run(), with one caller slot per declared output (slots.size() == outputs().size(), else an Ort error).
  // A non-null slot is a tensor the runtime writes the output into; its type and shape must be exactly what the
  // network produces, otherwise the run fails. A null slot receives a value the runtime allocated: on success
  // the caller owns it (release it or wrap it in a ValuePtr); on failure null slots stay null.
  std::optional<ParakeetError> run_into(std::span<const char* const> input_names,
                                        std::span<const OrtValue* const> inputs, std::span<OrtValue*> slots) const;

  // Index of the declared output `name`, or -1.
  int output_index(std::string_view name) const;

 private:
  SessionPtr session_;
  std::vector<ValueInfo> inputs_;
  std::vector<ValueInfo> outputs_;
  std::vector<const char*> output_names_;  // points into outputs_
};

}  // namespace quillon::parakeet
