/*
 * Opens a network, binds its tensors once to buffers inside the object, and then runs it frame by
 * frame. Each run copies the samples into the bound input, lets the session write the outputs, and
 * carries the new state over for the next run. Because the tensors refer to member storage, the
 * object must stay at one address, which the heap allocation in open() provides.
 */
#include "vad/SileroModel.h"

#include "common/SampleRate.h"

#include <fmt/format.h>

#include <algorithm>

namespace parlet::vad {
namespace {

namespace qp = quillon::parakeet;

constexpr const char* kInputNames[] = {"input", "sr", "h", "c"};
constexpr const char* kOutputNames[] = {"output", "hn", "cn"};

// The runtime's own description where there is one, as the detector's errors report it.
std::string describe(const qp::ParakeetError& e) { return e.has_cause() ? e.cause() : e.message(); }

}  // namespace

// The trailing parentheses zero the input buffer.
SileroModel::SileroModel(qp::OrtModelSession session, std::size_t frame_samples)
    : session_(std::move(session)),
      frame_samples_(frame_samples),
      input_(new float[frame_samples]()),
      sample_rate_(quillon::kSampleRate) {}

VadResult<std::unique_ptr<SileroModel>> SileroModel::open(const std::string& path, std::size_t frame_samples) {
  auto options = qp::make_single_thread_session_options();
  if (!options) return vad_error(describe(options.error()));
  auto session = qp::OrtModelSession::create(path, **options);
  if (!session) return vad_error(describe(session.error()));

  std::unique_ptr<SileroModel> model(new SileroModel(std::move(*session), frame_samples));
  if (auto bound = model->bind(); !bound) return quillon::unexpected(bound.error());
  return model;
}

VadResult<bool> SileroModel::bind() {
  const std::int64_t frame_shape[] = {1, static_cast<std::int64_t>(frame_samples_)};
  const std::int64_t state_shape[] = {2, 1, 64};
  const std::int64_t output_shape[] = {1, 1};
  // The order must follow kInputNames and then kOutputNames, because the loops below pick tensors
  // by position: inputs are 0 to 3, and output i is at 4 + i.
  std::array<quillon::Expected<qp::ValuePtr, qp::ParakeetError>, 7> made = {
      qp::wrap_tensor(input_.get(), frame_samples_, frame_shape),
      qp::wrap_tensor(&sample_rate_, 1, {}),
      qp::wrap_tensor(h_.data(), kStateSize, state_shape),
      qp::wrap_tensor(c_.data(), kStateSize, state_shape),
      qp::wrap_tensor(output_.data(), output_.size(), output_shape),
      qp::wrap_tensor(hn_.data(), kStateSize, state_shape),
      qp::wrap_tensor(cn_.data(), kStateSize, state_shape)};
  for (auto& m : made)
    if (!m) return vad_error(describe(m.error()));
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    inputs_[i] = std::move(*made[i]);
    // These raw pointers are borrowed from `inputs_`, which keeps ownership.
    input_values_[i] = inputs_[i].get();
  }
  // A network without the three outputs still opens (as the runtime opens it); each run then fails.
  if (session_.outputs().size() != std::size(kOutputNames))
    unusable_ = fmt::format("the network declares {} outputs, a Silero VAD v4 network three",
                            session_.outputs().size());
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    outputs_[i] = std::move(*made[inputs_.size() + i]);
    // Results are placed in the network's order: if it declares "hn" first and "output" second,
    // the probability tensor goes to slot 1. The check on `unusable_` also protects the array,
    // since a network with five outputs could give index 4 for three slots.
    const int index = session_.output_index(kOutputNames[i]);
    if (index < 0) unusable_ = qp::ParakeetError::output_not_found(kOutputNames[i]).message();
    else if (unusable_.empty()) slots_[static_cast<std::size_t>(index)] = outputs_[i].get();
  }
  return true;
}

VadResult<float> SileroModel::run(std::span<const float> frame) {
  if (!unusable_.empty()) return vad_error(unusable_);
  // A full frame is required: a shorter one would leave samples of the previous frame in the tail.
  std::copy_n(frame.begin(), std::min(frame.size(), frame_samples_), input_.get());
  if (auto error = session_.run_into(kInputNames, input_values_, slots_)) return vad_error(describe(*error));
  // Adopt the next state only after a successful run.
  h_ = hn_;
  c_ = cn_;
  return output_[0];
}

// Zeroes the arrays in place, as the input tensors stay bound to them. `hn_` and `cn_` need no
// reset, being outputs that are read only after a successful run.
void SileroModel::reset_state() {
  h_.fill(0.0f);
  c_.fill(0.0f);
}

}  // namespace parlet::vad
