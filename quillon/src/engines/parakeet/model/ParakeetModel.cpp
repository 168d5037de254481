/*
 * Loads a speech model from a directory and runs its three networks: the preprocessor turns
 * samples into features, the encoder turns those into frames, and the decoder is called step by
 * step with one frame, the last token and the previous state. Features stay in the runtime's
 * tensor between the first two stages, and encoder frames are transposed once for the decoder. The
 * first decoder step lets the runtime allocate its outputs and records their shapes as a plan;
 * later steps write straight into the caller's buffers until that fails. Decoder steps share input
 * buffers, slots and the plan, so they must not overlap on one model.
 */
#include "engines/parakeet/model/ParakeetModel.h"

#include "engines/parakeet/engine/Transcriber.h"
#include "common/Utf8.h"
#include "log/Log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

namespace quillon::parakeet {
namespace {

// Used both for the log calls and for the level check behind trace_steps_, so the cached flag and
// the trace messages follow the same target.
constexpr const char* kTarget = "quillon::engines::parakeet::model";

Expected<std::string, ParakeetError> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return unexpected(ParakeetError::io(fmt::format("{}: {}", path.string(), std::strerror(errno))));
  std::ostringstream buffer;
  // An empty file makes this insertion set the fail bit of buffer, not of in, so it is read as
  // empty text and not reported as an error.
  buffer << in.rdbuf();
  if (in.bad()) return unexpected(ParakeetError::io(fmt::format("{}: read failed", path.string())));
  std::string text = std::move(buffer).str();
  if (!utf8::is_valid(text))
    return unexpected(ParakeetError::io(fmt::format("{}: stream did not contain valid UTF-8", path.string())));
  return text;
}

// Called only with a result of element_type_of(), which yields float, int64 or int32, so the last
// branch is exact for its callers.
std::string_view element_name(ONNXTensorElementDataType t) {
  return t == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT ? "float" : t == ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64 ? "int64" : "int32";
}

// The shape and data of an output tensor, left where the runtime put it. Errors: Ort for a non-tensor or another
// element type.
template <class T>
std::optional<ParakeetError> inspect_tensor(const OrtValue* value, std::string_view name, std::vector<int64_t>& shape,
                                            std::span<const T>& data) {
  const OrtApi& api = ort_api();
  OrtTensorTypeAndShapeInfo* raw_info = nullptr;
  if (auto e = ort_check(api.GetTensorTypeAndShape(value, &raw_info))) return e;
  TensorInfoPtr info(raw_info);
  ONNXTensorElementDataType type = ONNX_TENSOR_ELEMENT_DATA_TYPE_UNDEFINED;
  if (auto e = ort_check(api.GetTensorElementType(info.get(), &type))) return e;
  // The data pointer is cast to T below without conversion, so a differing element type has to be
  // refused first.
  if (type != element_type_of<T>())
    return ParakeetError::ort(ORT_INVALID_ARGUMENT, fmt::format("output '{}' has element type {}, expected {}",
                                                                name, static_cast<int>(type),
                                                                element_name(element_type_of<T>())));
  size_t rank = 0;
  if (auto e = ort_check(api.GetDimensionsCount(info.get(), &rank))) return e;
  shape.resize(rank);
  if (auto e = ort_check(api.GetDimensions(info.get(), shape.data(), rank))) return e;
  size_t count = 0;
  if (auto e = ort_check(api.GetTensorShapeElementCount(info.get(), &count))) return e;
  // Clears a span left from earlier use. A tensor with a zero dimension, such as [0, 5], has count
  // 0 and keeps the empty span; a scalar has rank 0 but count 1.
  data = {};
  if (count > 0) {
    void* p = nullptr;
    if (auto e = ort_check(api.GetTensorMutableData(const_cast<OrtValue*>(value), &p))) return e;
    // The span borrows the tensor's memory and is valid only while the value lives.
    data = std::span<const T>(static_cast<const T*>(p), count);
  }
  return std::nullopt;
}

// Copies an output tensor into `out` (reusing its buffers). Errors: as inspect_tensor.
template <class T>
std::optional<ParakeetError> copy_tensor(const OrtValue* value, std::string_view name, NdArray<T>& out) {
  // The shape goes directly into out, and assign() reuses the capacity of out.data, so repeated
  // steps of equal size do not allocate.
  std::span<const T> data;
  if (auto e = inspect_tensor(value, name, out.shape, data)) return e;
  out.data.assign(data.begin(), data.end());
  return std::nullopt;
}

// The declared output `name` among a run's outputs. Errors: OutputNotFound.
Expected<const OrtValue*, ParakeetError> find_output(const OrtModelSession& session,
                                                     const std::vector<ValuePtr>& outputs, std::string_view name) {
  const int index = session.output_index(name);
  // An undeclared name, a result list that is too short and an empty entry are all reported as the
  // output not being found.
  if (index < 0 || static_cast<size_t>(index) >= outputs.size() || !outputs[index])
    return unexpected(ParakeetError::output_not_found(std::string(name)));
  // The result is borrowed; outputs keeps ownership and must outlive its use.
  return outputs[index].get();
}

template <class T>
std::optional<ParakeetError> take_output(const OrtModelSession& session, const std::vector<ValuePtr>& outputs,
                                         std::string_view name, NdArray<T>& out) {
  // Looks the output up by name and copies it, so out stays usable after the run's outputs are
  // released.
  auto value = find_output(session, outputs, name);
  if (!value) return value.error();
  return copy_tensor(*value, name, out);
}

// Preprocessor features left in the runtime's output tensor, fed to the encoder as they are.
struct RuntimeFeatures final : RunnerStorage {
  // Owned here so that the tensor lives as long as the Features that refer to it. If it is null,
  // run_encoder() falls back to the array in Features.
  ValuePtr value;
};

}  // namespace

// Takes over parts that are already loaded. trace_steps_ caches the log level so that a decoder
// step tests a flag instead of asking the logger.
ParakeetModel::ParakeetModel(OrtModelSession encoder, OrtModelSession decoder_joint, OrtModelSession preprocessor,
                             Vocabulary vocab, std::optional<std::vector<BpeEntry>> bpe_vocab)
    : encoder_(std::move(encoder)),
      decoder_joint_(std::move(decoder_joint)),
      preprocessor_(std::move(preprocessor)),
      vocab_(std::move(vocab)),
      bpe_vocab_(std::move(bpe_vocab)),
      trace_steps_(log::enabled(log::Level::Trace, kTarget)) {}

ParakeetModel::~ParakeetModel() {
  QLOG_DEBUG(kTarget, "Dropping ParakeetModel with {} vocab tokens", vocab_.tokens.size());
}

// Opens base_name.onnx, or base_name.int8.onnx when quantized is requested and that file exists.
// For "encoder-model" that means encoder-model.int8.onnx first, then encoder-model.onnx.
Expected<OrtModelSession, ParakeetError> ParakeetModel::load_session(const std::filesystem::path& dir,
                                                                     const std::string& base_name, bool quantized) {
  std::string file = base_name + ".onnx";
  if (quantized) {
    const std::string int8 = base_name + ".int8.onnx";
    std::error_code ec;
    // The error_code overload does not throw; a failed lookup counts as absent and leads to the
    // regular file.
    if (std::filesystem::exists(dir / int8, ec)) {
      file = int8;
      QLOG_INFO(kTarget, "Loading quantized model from {}...", file);
    } else {
      QLOG_INFO(kTarget, "Quantized model not found, loading regular model from {}...", file);
    }
  } else {
    QLOG_INFO(kTarget, "Loading model from {}...", file);
  }

  if (!ort_env()) return unexpected(ort_env().error());
  auto options = make_session_options();
  if (!options) return unexpected(options.error());
  auto session = OrtModelSession::create(dir / file, **options);
  if (!session) return unexpected(session.error());
  for (const auto& input : session->inputs())
    QLOG_INFO(kTarget, "Model '{}' input: name={}, type={}", file, input.name, input.describe());
  return session;
}

// Each required part is loaded before the model object is built, so the first failure returns its
// error and no partly loaded model can exist.
Expected<std::unique_ptr<ParakeetModel>, ParakeetError> ParakeetModel::create(const std::filesystem::path& dir) {
  auto encoder = load_session(dir, "encoder-model", true);
  if (!encoder) return unexpected(encoder.error());
  auto decoder_joint = load_session(dir, "decoder_joint-model", true);
  if (!decoder_joint) return unexpected(decoder_joint.error());
  std::error_code ec;
  // The 80 variant wins when both files are there. When neither is, nemo128 is chosen and opening
  // it reports the error.
  const std::string preprocessor_name = std::filesystem::exists(dir / "nemo80.onnx", ec) ? "nemo80" : "nemo128";
  auto preprocessor = load_session(dir, preprocessor_name, false);
  if (!preprocessor) return unexpected(preprocessor.error());

  auto vocab_text = read_text_file(dir / "vocab.txt");
  if (!vocab_text) return unexpected(vocab_text.error());
  auto vocab = parse_vocab(*vocab_text);
  if (!vocab) return unexpected(vocab.error());

  std::optional<std::vector<BpeEntry>> bpe;
  // Any read failure, including invalid UTF-8, leaves the BPE vocabulary unset and loading goes
  // on, whereas a failure with vocab.txt ends it.
  if (auto bpe_text = read_text_file(dir / "bpe.vocab"); !bpe_text) {
    QLOG_DEBUG(kTarget, "No bpe.vocab found, BPE tokenization disabled");
  } else {
    bpe = parse_bpe_vocab(*bpe_text);
    QLOG_INFO(kTarget, "Loaded BPE vocabulary with {} entries", bpe->size());
  }
  QLOG_INFO(kTarget, "Loaded vocabulary with {} tokens, blank_idx={}, bpe={}", vocab->size, vocab->blank_idx,
            bpe ? "true" : "false");

  std::unique_ptr<ParakeetModel> model(new ParakeetModel(std::move(*encoder), std::move(*decoder_joint),
                                                         std::move(*preprocessor), std::move(*vocab),
                                                         std::move(bpe)));
  return model;
}

ParakeetResult<Features> ParakeetModel::run_preprocessor(const FloatView& waveforms, const Int64Array& lengths) {
  QLOG_TRACE(kTarget, "Running preprocessor inference...");
  // Both tensors are views of the caller's arrays, which therefore have to stay unchanged until
  // the run is over.
  auto wave = wrap_tensor(waveforms.data.data(), waveforms.data.size(), waveforms.shape);
  if (!wave) return unexpected(wave.error());
  auto lens = wrap_tensor(lengths.data.data(), lengths.data.size(), lengths.shape);
  if (!lens) return unexpected(lens.error());
  const std::array<const char*, 2> names{"waveforms", "waveforms_lens"};
  const std::array<const OrtValue*, 2> values{wave->get(), lens->get()};
  std::vector<ValuePtr> outputs;
  if (auto e = preprocessor_.run(names, values, outputs)) return unexpected(*e);

  Features result;
  auto features = find_output(preprocessor_, outputs, "features");
  if (!features) return unexpected(features.error());
  std::span<const float> feature_values;
  // Checks that the features are float and records their shape; result.features.data stays empty
  // because the values remain in the tensor.
  if (auto e = inspect_tensor(*features, "features", result.features.shape, feature_values)) return unexpected(*e);
  if (auto e = take_output(preprocessor_, outputs, "features_lens", result.lengths)) return unexpected(*e);
  // The features are a few hundred kilobytes per segment and only the encoder reads them: they stay in the
  // runtime's tensor instead of being copied out and wrapped again.
  auto storage = std::make_shared<RuntimeFeatures>();
  // Taken out last, since find_output() would treat the emptied entry as missing. The index cannot
  // be -1 here because the lookup above succeeded.
  storage->value = std::move(outputs[static_cast<size_t>(preprocessor_.output_index("features"))]);
  result.storage = std::move(storage);
  return result;
}

ParakeetResult<EncoderOutput> ParakeetModel::run_encoder(const Features& features) {
  QLOG_TRACE(kTarget, "Running encoder inference...");
  const OrtValue* signal = nullptr;
  ValuePtr wrapped;
  // Features from run_preprocessor() carry their tensor and are passed on directly. Any others are
  // wrapped from their own array, and wrapped keeps that view alive until the run ends.
  if (const auto* kept = dynamic_cast<const RuntimeFeatures*>(features.storage.get()); kept && kept->value) {
    signal = kept->value.get();
  } else {
    auto w = wrap_tensor(features.features.data.data(), features.features.data.size(), features.features.shape);
    if (!w) return unexpected(w.error());
    wrapped = std::move(*w);
    signal = wrapped.get();
  }
  auto length = wrap_tensor(features.lengths.data.data(), features.lengths.data.size(), features.lengths.shape);
  if (!length) return unexpected(length.error());
  const std::array<const char*, 2> names{"audio_signal", "length"};
  const std::array<const OrtValue*, 2> values{signal, length->get()};
  std::vector<ValuePtr> outputs;
  if (auto e = encoder_.run(names, values, outputs)) return unexpected(*e);

  auto raw_value = find_output(encoder_, outputs, "outputs");
  if (!raw_value) return unexpected(raw_value.error());
  std::vector<int64_t> raw_shape;
  std::span<const float> raw;  // read in place: the transposition below is the only copy
  if (auto e = inspect_tensor(*raw_value, "outputs", raw_shape, raw)) return unexpected(*e);
  EncoderOutput result;
  if (auto e = take_output(encoder_, outputs, "encoded_lengths", result.lengths)) return unexpected(*e);
  // The rank is checked before the three dimensions are read by index.
  if (raw_shape.size() != 3)
    return unexpected(ParakeetError::shape(fmt::format(
        "incompatible shape: encoder output {} is not [batch, width, frames]", format_shape(raw_shape))));

  // [batch, width, frames] -> [batch, frames, width], so a decoder step reads one contiguous frame.
  const auto b = static_cast<size_t>(raw_shape[0]);
  const auto w = static_cast<size_t>(raw_shape[1]);
  const auto t = static_cast<size_t>(raw_shape[2]);
  // The last two dimensions swap places, so the element count stays the same.
  result.frames.shape = {raw_shape[0], raw_shape[2], raw_shape[1]};
  result.frames.data.resize(b * w * t);
  for (size_t bi = 0; bi < b; ++bi) {
    // Source and destination use the same batch offset, since a batch item holds w * t values in
    // either layout.
    const float* src = raw.data() + bi * w * t;
    float* dst = result.frames.data.data() + bi * w * t;
    // With width 2 and 3 frames, the source a0 a1 a2 b0 b1 b2 becomes a0 b0 a1 b1 a2 b2. For wi =
    // 1 and ti = 1, src[4] (b1) goes to dst[3].
    for (size_t wi = 0; wi < w; ++wi)
      for (size_t ti = 0; ti < t; ++ti) dst[ti * w + wi] = src[wi * t + ti];
  }
  return result;
}

ParakeetResult<DecoderState> ParakeetModel::initial_decoder_state() {
  // Refreshes the cached flag, so a changed log level takes effect the next time an initial state
  // is requested and not in the middle of a decoding loop.
  trace_steps_ = log::enabled(log::Level::Trace, kTarget);
  DecoderState state;
  for (auto [name, target] : {std::pair{"input_states_1", &state.state1}, std::pair{"input_states_2", &state.state2}}) {
    const ValueInfo* info = decoder_joint_.find_input(name);
    if (info == nullptr) return unexpected(ParakeetError::input_not_found(name));
    // A state the decoder cannot size (not a tensor, fewer than three dimensions, symbolic layers or width) is
    // reported the same way: its shape cannot be read.
    if (!info->is_tensor || info->dims.size() < 3 || info->dims[0] < 0 || info->dims[2] < 0)
      return unexpected(ParakeetError::tensor_shape(name));
    // The middle dimension is the batch and is set to 1 whatever the model declares, which is why
    // it is not checked above. A declared [2, -1, 640] gives shape [2, 1, 640] and 2 * 640 = 1280
    // zeros.
    target->shape = {info->dims[0], 1, info->dims[2]};
    target->data.assign(static_cast<size_t>(info->dims[0] * info->dims[2]), 0.0f);
  }
  return state;
}

namespace {
// The order must match the values array built in run_decoder_joint(), because names and tensors
// are paired by position.
constexpr std::array<const char*, 5> kStepInputNames{"encoder_outputs", "targets", "target_length", "input_states_1",
                                                     "input_states_2"};
// The order must match targets in decoder_step_in_place() and sources in decoder_step_allocated();
// the plan's entries are paired with them by position.
constexpr std::array<const char*, 3> kStepOutputNames{"outputs", "output_states_1", "output_states_2"};
}  // namespace

// Runs one decoder step: fills the reusable input buffers, tries the in-place variant when a plan
// exists, and otherwise uses the allocating one.
ParakeetResult<void> ParakeetModel::run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                                      std::span<const float> frame, DecoderStep& out) {
  if (trace_steps_) QLOG_TRACE(kTarget, "Running decoder inference...");
  // The input tensors are built once and reused; only another frame width requires new ones,
  // because a tensor's shape is fixed.
  if (!step_inputs_ || step_inputs_->frame.size() != frame.size()) {
    // Built aside and stored only when complete, so a failed wrap leaves the previous inputs
    // untouched. Being on the heap, the buffers keep their addresses when the pointer is moved,
    // and the tensors that view them remain valid.
    auto inputs = std::make_unique<StepInputs>();
    inputs->frame.resize(frame.size());
    // One batch item, the full width and a single time step, which is the encoder's own axis
    // order.
    const std::array<int64_t, 3> frame_shape{1, static_cast<int64_t>(frame.size()), 1};
    const std::array<int64_t, 2> target_shape{1, 1};
    const std::array<int64_t, 1> length_shape{1};
    auto enc = wrap_tensor(inputs->frame.data(), inputs->frame.size(), frame_shape);
    if (!enc) return unexpected(enc.error());
    auto tgt = wrap_tensor(&inputs->target, 1, target_shape);
    if (!tgt) return unexpected(tgt.error());
    auto len = wrap_tensor(&inputs->target_length, 1, length_shape);
    if (!len) return unexpected(len.error());
    inputs->frame_value = std::move(*enc);
    inputs->target_value = std::move(*tgt);
    inputs->length_value = std::move(*len);
    step_inputs_ = std::move(inputs);
  }
  StepInputs& in = *step_inputs_;
  // The tensors view these buffers, so writing new values is enough to change the input of the
  // next run. The copy must fit exactly, which the size check above ensures.
  std::copy(frame.begin(), frame.end(), in.frame.begin());
  // Only the latest token is fed: after tokens 5 and 17 the target is 17. Before any token has
  // been emitted the blank index takes its place.
  in.target = tokens.empty() ? vocab_.blank_idx : static_cast<int32_t>(tokens.back());

  // The runtime only reads inputs, so the caller's const state can be viewed without a copy.
  auto s1 = step_views_.view(const_cast<float*>(state.state1.data.data()), state.state1.data.size(),
                             state.state1.shape);
  if (!s1) return unexpected(s1.error());
  auto s2 = step_views_.view(const_cast<float*>(state.state2.data.data()), state.state2.data.size(),
                             state.state2.shape);
  if (!s2) return unexpected(s2.error());
  const std::array<const OrtValue*, 5> values{in.frame_value.get(), in.target_value.get(), in.length_value.get(),
                                              *s1, *s2};

  // Writing the next state over the state being read would corrupt it, so a caller that passes out.next_state
  // as the state gets the general step, which copies after the run.
  if (step_plan_ && in_place_failures_ < kMaxInPlaceFailures && &out.next_state != &state &&
      decoder_step_in_place(values, out))
    return {};
  // Reached when there is no plan, when the state aliases the output, when in-place attempts have
  // failed too often, or right after one has failed. The input state is still intact then, so the
  // step can be repeated. Success leaves a new plan, but does not reset the failure count; an
  // in-place success does.
  auto result = decoder_step_allocated(values, out);
  // A step that fails either way failed for its own reasons, not because of the in-place outputs.
  if (!result) in_place_failures_ = 0;
  return result;
}

// Requires step_plan_ to be set. Returning false means that out may be partly written and the
// caller must run the step again by the other path.
bool ParakeetModel::decoder_step_in_place(std::span<const OrtValue* const> inputs, DecoderStep& out) {
  // Refers into step_plan_, so it is dangling after a reset(); both failure branches return
  // without touching it again.
  const StepOutputPlan& plan = *step_plan_;
  // Slots are rebuilt for each step: outputs nobody reads get their kept tensors, and the entries
  // for the three read outputs are filled in below.
  for (size_t i = 0; i < step_slots_.size(); ++i) step_slots_[i] = step_sinks_[i].get();
  const std::array<FloatArray*, 3> targets{&out.logits, &out.next_state.state1, &out.next_state.state2};
  for (size_t k = 0; k < targets.size(); ++k) {
    FloatArray& target = *targets[k];
    // Restores the full shape and size, because the previous step cut the leading axis off the
    // logits. Sizing comes before the view is made, since resize() may move the buffer.
    target.shape.assign(plan.shape[k].begin(), plan.shape[k].end());
    target.data.resize(plan.count[k]);
    auto view = step_views_.view(target.data.data(), target.data.size(), target.shape);
    if (!view) {
      QLOG_DEBUG(kTarget, "Decoder outputs are allocated by the runtime again: {}", view.error().message());
      step_plan_.reset();
      ++in_place_failures_;
      return false;
    }
    // The index is valid because a plan is stored only after these outputs were found by name.
    step_slots_[static_cast<size_t>(plan.index[k])] = *view;
  }

  auto error = decoder_joint_.run_into(kStepInputNames, inputs, step_slots_);
  if (error) {
    // Most likely an output changed shape; the general step reruns it and reports a genuine failure.
    QLOG_DEBUG(kTarget, "Decoder outputs are allocated by the runtime again: {}", error->message());
    step_plan_.reset();
    ++in_place_failures_;
    return false;
  }
  // Ends the run of failures, so only attempts that keep failing switch the in-place path off.
  in_place_failures_ = 0;

  FloatArray& logits = out.logits;
  // Keeps element 0 of the leading axis: shape [2, 3, 4] with 24 values becomes [3, 4] with the
  // first 12. The axis exists and is at least 1, since shapes that break this are refused before a
  // plan is made.
  logits.shape.erase(logits.shape.begin());
  logits.data.resize(logits.element_count());
  if (trace_steps_) QLOG_TRACE(kTarget, "Logits shape: {}, vocab_size: {}", format_shape(logits.shape), vocab_.size);
  return true;
}

ParakeetResult<void> ParakeetModel::decoder_step_allocated(std::span<const OrtValue* const> inputs,
                                                           DecoderStep& out) {
  // Dropped first, so that an error anywhere below leaves no plan and the next step comes here
  // again.
  step_plan_.reset();
  if (auto e = decoder_joint_.run(kStepInputNames, inputs, step_outputs_)) return unexpected(*e);

  FloatArray& logits = out.logits;
  if (auto e = take_output(decoder_joint_, step_outputs_, "outputs", logits)) return unexpected(*e);
  if (auto e = take_output(decoder_joint_, step_outputs_, "output_states_1", out.next_state.state1))
    return unexpected(*e);
  if (auto e = take_output(decoder_joint_, step_outputs_, "output_states_2", out.next_state.state2))
    return unexpected(*e);

  // The leading axis is removed at the end, which needs it to exist and to hold at least one
  // element.
  if (logits.rank() == 0 || logits.shape[0] < 1)
    return unexpected(ParakeetError::shape(
        fmt::format("incompatible shape: decoder outputs {} have no leading element", format_shape(logits.shape))));
  // The states have to keep the three-dimensional form of initial_decoder_state(), as they are fed
  // back as the next step's input.
  for (const FloatArray* s : {&out.next_state.state1, &out.next_state.state2})
    if (s->rank() != 3)
      return unexpected(ParakeetError::shape(
          fmt::format("incompatible shape: decoder state {} is not 3-dimensional", format_shape(s->shape))));

  // The plan takes the complete shapes, so it must be filled before the leading axis of the logits
  // is removed below.
  StepOutputPlan plan;
  const std::array<const FloatArray*, 3> sources{&logits, &out.next_state.state1, &out.next_state.state2};
  for (size_t k = 0; k < sources.size(); ++k) {
    plan.index[k] = decoder_joint_.output_index(kStepOutputNames[k]);
    plan.shape[k] = sources[k]->shape;
    plan.count[k] = sources[k]->data.size();
  }
  // Outputs the decoder does not read keep the tensors the runtime made for them, to be written over by later
  // steps instead of allocated anew.
  step_sinks_.resize(step_outputs_.size());
  for (size_t i = 0; i < step_outputs_.size(); ++i) {
    const bool read = std::find(plan.index.begin(), plan.index.end(), static_cast<int>(i)) != plan.index.end();
    // Outputs that are read get no kept tensor, as later steps write them into the caller's
    // arrays. Moving the others out of step_outputs_ saves them from the clear() below, and the
    // assignment releases any tensor kept from an earlier plan.
    step_sinks_[i] = read || !decoder_joint_.outputs()[i].is_tensor ? nullptr : std::move(step_outputs_[i]);
  }
  step_slots_.assign(step_outputs_.size(), nullptr);
  // Stored only once sinks and slots have their new sizes, because decoder_step_in_place() uses
  // all three together.
  step_plan_ = std::move(plan);
  // Releases the runtime's tensors whose contents have been copied into out.
  step_outputs_.clear();

  // Element 0 of the leading axis: the first (product of the remaining dimensions) values.
  logits.shape.erase(logits.shape.begin());
  logits.data.resize(logits.element_count());
  if (trace_steps_) QLOG_TRACE(kTarget, "Logits shape: {}, vocab_size: {}", format_shape(logits.shape), vocab_.size);
  return {};
}

ParakeetResult<ModelTranscript> ParakeetModel::transcribe(std::span<const float> samples,
                                                          const std::optional<TranscribeParams>& params) {
  // The qualifier is needed: plain transcribe would find this member and not the free function,
  // which receives this model and the caller's samples.
  return parakeet::transcribe(*this, samples, params);
}

}  // namespace quillon::parakeet
