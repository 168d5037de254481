#include "vad/SileroModel.h"

#include "vad/VoiceActivityDetector.h"

#include <onnxruntime_c_api.h>

#include <algorithm>
#include <cstring>

namespace parlet::vad {
namespace {

const OrtApi& ort() {
  static const OrtApi* api = OrtGetApiBase()->GetApi(22);
  return *api;
}

// Takes the message out of a failed status and releases it.
std::string take_message(OrtStatus* status) {
  std::string message = ort().GetErrorMessage(status);
  ort().ReleaseStatus(status);
  return message;
}

struct EnvHolder {
  OrtEnv* env = nullptr;
  std::string error;
};

// One runtime environment for the process, created on first use.
const EnvHolder& environment() {
  static const EnvHolder holder = [] {
    EnvHolder h;
    if (OrtStatus* s = ort().CreateEnv(ORT_LOGGING_LEVEL_ERROR, "parlet-vad", &h.env)) h.error = take_message(s);
    return h;
  }();
  return holder;
}

struct OptionsDeleter {
  void operator()(OrtSessionOptions* o) const { ort().ReleaseSessionOptions(o); }
};

}  // namespace

SileroModel::SileroModel(std::size_t frame_samples)
    : frame_samples_(frame_samples), input_(new float[frame_samples]()), sample_rate_(kSampleRate) {}

SileroModel::~SileroModel() {
  for (OrtValue* v : inputs_)
    if (v) ort().ReleaseValue(v);
  for (OrtValue* v : outputs_)
    if (v) ort().ReleaseValue(v);
  if (memory_) ort().ReleaseMemoryInfo(memory_);
  if (session_) ort().ReleaseSession(session_);
}

VadResult<std::unique_ptr<SileroModel>> SileroModel::open(const std::string& path, std::size_t frame_samples) {
  const EnvHolder& env = environment();
  if (!env.env) return vad_error(env.error);

  OrtSessionOptions* raw_options = nullptr;
  if (OrtStatus* s = ort().CreateSessionOptions(&raw_options)) return vad_error(take_message(s));
  std::unique_ptr<OrtSessionOptions, OptionsDeleter> options(raw_options);
  if (OrtStatus* s = ort().SetSessionGraphOptimizationLevel(options.get(), ORT_ENABLE_ALL))
    return vad_error(take_message(s));
  if (OrtStatus* s = ort().SetIntraOpNumThreads(options.get(), 1)) return vad_error(take_message(s));
  if (OrtStatus* s = ort().SetInterOpNumThreads(options.get(), 1)) return vad_error(take_message(s));

  std::unique_ptr<SileroModel> model(new SileroModel(frame_samples));
  if (OrtStatus* s = ort().CreateSession(env.env, path.c_str(), options.get(), &model->session_))
    return vad_error(take_message(s));
  if (auto bound = model->bind(); !bound) return quillon::unexpected(bound.error());
  return model;
}

VadResult<bool> SileroModel::bind() {
  if (OrtStatus* s = ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory_))
    return vad_error(take_message(s));

  auto tensor = [&](void* data, std::size_t bytes, const std::int64_t* shape, std::size_t rank,
                    ONNXTensorElementDataType type, OrtValue** out) -> OrtStatus* {
    return ort().CreateTensorWithDataAsOrtValue(memory_, data, bytes, shape, rank, type, out);
  };
  const std::int64_t frame_shape[] = {1, static_cast<std::int64_t>(frame_samples_)};
  const std::int64_t state_shape[] = {2, 1, 64};
  const std::int64_t output_shape[] = {1, 1};
  constexpr auto kFloat = ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
  constexpr std::size_t kStateBytes = kStateSize * sizeof(float);

  OrtStatus* s = nullptr;
  if (!s) s = tensor(input_.get(), frame_samples_ * sizeof(float), frame_shape, 2, kFloat, &inputs_[0]);
  if (!s)
    s = tensor(&sample_rate_, sizeof(sample_rate_), nullptr, 0, ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &inputs_[1]);
  if (!s) s = tensor(h_.data(), kStateBytes, state_shape, 3, kFloat, &inputs_[2]);
  if (!s) s = tensor(c_.data(), kStateBytes, state_shape, 3, kFloat, &inputs_[3]);
  if (!s) s = tensor(output_.data(), sizeof(float), output_shape, 2, kFloat, &outputs_[0]);
  if (!s) s = tensor(hn_.data(), kStateBytes, state_shape, 3, kFloat, &outputs_[1]);
  if (!s) s = tensor(cn_.data(), kStateBytes, state_shape, 3, kFloat, &outputs_[2]);
  if (s) return vad_error(take_message(s));
  return true;
}

VadResult<float> SileroModel::run(std::span<const float> frame) {
  std::copy_n(frame.begin(), std::min(frame.size(), frame_samples_), input_.get());
  static const char* const input_names[] = {"input", "sr", "h", "c"};
  static const char* const output_names[] = {"output", "hn", "cn"};
  if (OrtStatus* s = ort().Run(session_, nullptr, input_names, inputs_.data(), inputs_.size(), output_names,
                               outputs_.size(), outputs_.data()))
    return vad_error(take_message(s));
  // Adopt the next state only after a successful run.
  h_ = hn_;
  c_ = cn_;
  return output_[0];
}

}  // namespace parlet::vad
