/*
 * Opens an ONNX model as a runtime session, records what inputs and outputs it declares, and runs
 * it with each declared output requested. A caller builds options with one of the two option
 * functions and passes them to create(), which reads names and types through read_value_info() and
 * derives the list of output names. run() prepares empty slots, lets run_into() make the call and
 * then takes ownership of what the runtime put in them. Sessions, options and type descriptions go
 * into owning pointers as soon as they exist, so an early error return releases them.
 */
#include "engines/parakeet/model/OrtSession.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace quillon::parakeet {
namespace {

std::string_view element_type_name(ONNXTensorElementDataType t) {
  switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT: return "float";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT8: return "uint8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT8: return "int8";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT16: return "uint16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT16: return "int16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT32: return "int32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64: return "int64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_STRING: return "string";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL: return "bool";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT16: return "float16";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE: return "double";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT32: return "uint32";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_UINT64: return "uint64";
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BFLOAT16: return "bfloat16";
    default: return "other";
  }
}

// Names the kind of a value that is not a tensor, for describe(); a kind not listed reads as
// "unknown".
std::string_view onnx_type_name(ONNXType t) {
  switch (t) {
    case ONNX_TYPE_TENSOR: return "tensor";
    case ONNX_TYPE_SEQUENCE: return "sequence";
    case ONNX_TYPE_MAP: return "map";
    case ONNX_TYPE_OPAQUE: return "opaque";
    case ONNX_TYPE_SPARSETENSOR: return "sparse_tensor";
    case ONNX_TYPE_OPTIONAL: return "optional";
    default: return "unknown";
  }
}

// Reads the name and type of input (or output) `i`.
Expected<ValueInfo, ParakeetError> read_value_info(OrtSession* session, size_t i, bool input) {
  // The caller must have passed ort_env() first, because ort_api() relies on the API table being
  // present.
  const OrtApi& api = ort_api();
  OrtAllocator* allocator = nullptr;
  if (auto e = ort_check(api.GetAllocatorWithDefaultOptions(&allocator))) return unexpected(*e);

  ValueInfo info;
  char* name = nullptr;
  if (auto e = ort_check(input ? api.SessionGetInputName(session, i, allocator, &name)
                               : api.SessionGetOutputName(session, i, allocator, &name)))
    return unexpected(*e);
  // The runtime allocated the name, so it is copied here and then given back through the same
  // allocator that produced it.
  info.name = name;
  if (auto e = ort_check(api.AllocatorFree(allocator, name))) return unexpected(*e);

  OrtTypeInfo* raw_type = nullptr;
  if (auto e = ort_check(input ? api.SessionGetInputTypeInfo(session, i, &raw_type)
                               : api.SessionGetOutputTypeInfo(session, i, &raw_type)))
    return unexpected(*e);
  TypeInfoPtr type(raw_type);
  if (auto e = ort_check(api.GetOnnxTypeFromTypeInfo(type.get(), &info.onnx_type))) return unexpected(*e);
  // A sequence, map or other non-tensor ends here with is_tensor false and no dimensions. Callers
  // must test is_tensor before they rely on element_type or dims.
  if (info.onnx_type != ONNX_TYPE_TENSOR) return info;

  const OrtTensorTypeAndShapeInfo* tensor = nullptr;  // owned by `type`
  if (auto e = ort_check(api.CastTypeInfoToTensorInfo(type.get(), &tensor))) return unexpected(*e);
  if (tensor == nullptr) return info;
  info.is_tensor = true;
  if (auto e = ort_check(api.GetTensorElementType(tensor, &info.element_type))) return unexpected(*e);
  size_t rank = 0;
  if (auto e = ort_check(api.GetDimensionsCount(tensor, &rank))) return unexpected(*e);
  // GetDimensions fills a buffer the caller provides, so dims must already have its full length. A
  // scalar has rank 0 and keeps dims empty.
  info.dims.assign(rank, 0);
  if (auto e = ort_check(api.GetDimensions(tensor, info.dims.data(), rank))) return unexpected(*e);
  // Brings any negative dimension to the single value -1, so a declared [-1, 80, -1] can be tested
  // with a plain "less than zero".
  for (auto& d : info.dims)
    if (d < 0) d = -1;
  return info;
}

}  // namespace

std::string ValueInfo::describe() const {
  // Without an element type or dimensions to print, only the kind is given.
  if (!is_tensor) return std::string(onnx_type_name(onnx_type));
  return fmt::format("tensor({}){}", element_type_name(element_type), format_shape(dims));
}

namespace {

// Fresh session options with every graph optimisation on; the callers add how the sessions run.
Expected<SessionOptionsPtr, ParakeetError> optimised_session_options() {
  // This has to come before ort_api(): ort_env() is what reports an unusable runtime as an error
  // instead of letting a missing API table be dereferenced.
  if (auto env = ort_env(); !env) return unexpected(env.error());
  const OrtApi& api = ort_api();
  OrtSessionOptions* raw = nullptr;
  if (auto e = ort_check(api.CreateSessionOptions(&raw))) return unexpected(*e);
  SessionOptionsPtr options(raw);
  if (auto e = ort_check(api.SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL))) return unexpected(*e);
  return options;
}

}  // namespace

Expected<SessionOptionsPtr, ParakeetError> make_session_options() {
  auto options = optimised_session_options();
  if (!options) return options;
  const OrtApi& api = ort_api();
  // The CPU provider is the default one; only its arena is turned off. A refusal here is not fatal: the session
  // still runs, only with the arena.
  if (auto e = ort_check(api.DisableCpuMemArena(options->get()))) (void)e;
  // Parallel mode lets independent branches of the graph run at the same time. Unlike the arena
  // setting above, a refusal here fails the call.
  if (auto e = ort_check(api.SetSessionExecutionMode(options->get(), ORT_PARALLEL))) return unexpected(*e);
  return options;
}

Expected<SessionOptionsPtr, ParakeetError> make_single_thread_session_options() {
  auto options = optimised_session_options();
  if (!options) return options;
  const OrtApi& api = ort_api();
  if (auto e = ort_check(api.SetSessionExecutionMode(options->get(), ORT_SEQUENTIAL))) return unexpected(*e);
  // With one thread the operators run on the calling thread, so a tiny network does not pay for
  // waking and joining workers on each frame.
  if (auto e = ort_check(api.SetIntraOpNumThreads(options->get(), 1))) return unexpected(*e);
  if (auto e = ort_check(api.SetInterOpNumThreads(options->get(), 1))) return unexpected(*e);
  return options;
}

Expected<OrtModelSession, ParakeetError> OrtModelSession::create(const std::filesystem::path& path,
                                                                 const OrtSessionOptions& options) {
  auto env = ort_env();
  if (!env) return unexpected(env.error());
  const OrtApi& api = ort_api();
  OrtSession* raw = nullptr;
  // c_str() yields the platform's native path characters, which is the type CreateSession takes.
  if (auto e = ort_check(api.CreateSession(*env, path.c_str(), &options, &raw))) return unexpected(*e);

  OrtModelSession s;
  // The session is owned from here on; raw stays usable below only because s keeps it alive.
  s.session_.reset(raw);
  size_t count = 0;
  if (auto e = ort_check(api.SessionGetInputCount(raw, &count))) return unexpected(*e);
  for (size_t i = 0; i < count; ++i) {
    auto info = read_value_info(raw, i, true);
    if (!info) return unexpected(info.error());
    s.inputs_.push_back(std::move(*info));
  }
  // count is reused and overwritten; inputs_ is already complete at this point.
  if (auto e = ort_check(api.SessionGetOutputCount(raw, &count))) return unexpected(*e);
  for (size_t i = 0; i < count; ++i) {
    auto info = read_value_info(raw, i, false);
    if (!info) return unexpected(info.error());
    s.outputs_.push_back(std::move(*info));
  }
  // The names are collected only after outputs_ has its final size. Taking c_str() inside the loop
  // above would leave dangling pointers when push_back() reallocates and moves short strings.
  // Moving the whole session later keeps them valid, since a moved vector hands over its buffer.
  for (const auto& o : s.outputs_) s.output_names_.push_back(o.name.c_str());
  return s;
}

// Linear search by exact name. The pointer refers into inputs_, so it lasts only as long as that
// list; nullptr means the model declares no such input.
const ValueInfo* OrtModelSession::find_input(std::string_view name) const {
  for (const auto& i : inputs_)
    if (i.name == name) return &i;
  return nullptr;
}

// The index is also the position of that output in the results of run() and in the slots of
// run_into(), since both follow declaration order.
int OrtModelSession::output_index(std::string_view name) const {
  for (size_t i = 0; i < outputs_.size(); ++i)
    if (outputs_[i].name == name) return static_cast<int>(i);
  return -1;
}

std::optional<ParakeetError> OrtModelSession::run(std::span<const char* const> input_names,
                                                  std::span<const OrtValue* const> inputs,
                                                  std::vector<ValuePtr>& outputs) const {
  // Decoder steps run this thousands of times per segment: no heap use for the common small output count.
  std::array<OrtValue*, 8> small{};
  std::vector<OrtValue*> large;
  // With 3 declared outputs this spans the first 3 of the 8 array entries. With 9 it spans 8 for a
  // moment and is then pointed at the vector.
  std::span<OrtValue*> slots(small.data(), std::min(small.size(), output_names_.size()));
  if (output_names_.size() > small.size()) {
    large.assign(output_names_.size(), nullptr);
    slots = large;
  }
  auto error = run_into(input_names, inputs, slots);
  // Done on failure too: outputs then has one entry per declared output, null where the runtime
  // delivered nothing.
  outputs.resize(slots.size());
  // reset() takes ownership and frees what the entry held before. That happens after the run, so
  // an input may still be a value left in outputs by an earlier call.
  for (size_t i = 0; i < slots.size(); ++i) outputs[i].reset(slots[i]);
  return error;
}

std::optional<ParakeetError> OrtModelSession::run_into(std::span<const char* const> input_names,
                                                       std::span<const OrtValue* const> inputs,
                                                       std::span<OrtValue*> slots) const {
  // Code 0 marks a failure found here and not by the runtime. It covers a session that was
  // default-constructed or moved from.
  if (!session_) return ParakeetError::ort(0, "session is not loaded");
  if (slots.size() != output_names_.size())
    return ParakeetError::ort(ORT_INVALID_ARGUMENT, fmt::format("{} output slots for {} declared outputs",
                                                                slots.size(), output_names_.size()));
  // The runtime receives one count for both arrays, so a shorter name list would be read past its
  // end.
  if (input_names.size() != inputs.size())
    return ParakeetError::ort(ORT_INVALID_ARGUMENT,
                              fmt::format("{} input names for {} inputs", input_names.size(), inputs.size()));
  // The null second argument selects default run options.
  return ort_check(ort_api().Run(session_.get(), nullptr, input_names.data(), inputs.data(), inputs.size(),
                                 output_names_.data(), output_names_.size(), slots.data()));
}

}  // namespace quillon::parakeet
