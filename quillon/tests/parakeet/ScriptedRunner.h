#pragma once
// ScriptedRunner: a ModelRunner whose decoder-joint steps return logits from a script, for testing decoding rules
// without networks. Header-only; beam-search tests may use it too.
//
// - The encoder output has `frame_count` frames of width 2; frame t is {t, 0}, so the script and the call log
//   see which frame a step was given. `encoded_length` (default: frame_count) is the row's declared length.
// - The state is one float per half: state1 = {adopted steps}; a step's next state is the given state + 1, so
//   the log shows whether a decoder adopted or discarded a step's state.
// - Each step returns the next logits of `steps` (the last entry repeats when the script runs out), or the value
//   of `logits_for` when that is set.

#include "engines/parakeet/model/ModelRunner.h"

#include <functional>
#include <string>
#include <vector>

namespace quillon::parakeet::testing {

struct StepCall {
  uint32_t fed_token;  // the token the step feeds (last emitted or the blank)
  int frame;           // encoder frame index
  float state;         // state1 value given to the step
};

class ScriptedRunner : public ModelRunner {
 public:
  ScriptedRunner(std::vector<std::string> vocab, int32_t blank) : vocab_(std::move(vocab)), blank_(blank) {}

  std::vector<std::vector<float>> steps;
  std::function<std::vector<float>(const StepCall&)> logits_for;
  int frame_count = 0;
  bool empty_batch = false;  // the encoder returns no row at all
  std::optional<int64_t> encoded_length;
  std::optional<ParakeetError> fail_at_step_error;
  int fail_at_step = -1;
  std::vector<StepCall> calls;
  std::vector<float> last_samples;

  const std::vector<std::string>& vocab() const override { return vocab_; }
  uint64_t vocab_size() const override { return vocab_.size(); }
  int32_t blank_idx() const override { return blank_; }
  const std::optional<std::vector<BpeEntry>>& bpe_vocab() const override { return bpe_; }

  ParakeetResult<Features> run_preprocessor(const FloatView& waveforms, const Int64Array& lengths) override {
    last_samples.assign(waveforms.data.begin(), waveforms.data.end());
    Features f;
    f.features.shape.assign(waveforms.shape.begin(), waveforms.shape.end());
    f.features.data = last_samples;
    f.lengths = lengths;
    return f;
  }

  ParakeetResult<EncoderOutput> run_encoder(const Features&) override {
    EncoderOutput out;
    if (empty_batch) {
      out.frames.shape = {0, frame_count, 2};
      out.lengths.shape = {0};
      return out;
    }
    out.frames.shape = {1, frame_count, 2};
    for (int t = 0; t < frame_count; ++t) {
      out.frames.data.push_back(static_cast<float>(t));
      out.frames.data.push_back(0.0f);
    }
    out.lengths.shape = {1};
    out.lengths.data = {encoded_length.value_or(frame_count)};
    return out;
  }

  ParakeetResult<DecoderState> initial_decoder_state() override {
    DecoderState s;
    s.state1 = {{1, 1, 1}, {0.0f}};
    s.state2 = {{1, 1, 1}, {0.0f}};
    return s;
  }

  ParakeetResult<void> run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                         std::span<const float> frame, DecoderStep& out) override {
    StepCall call{tokens.empty() ? static_cast<uint32_t>(blank_) : tokens.back(), static_cast<int>(frame[0]),
                  state.state1.data[0]};
    const int index = static_cast<int>(calls.size());
    calls.push_back(call);
    if (index == fail_at_step && fail_at_step_error) return unexpected(*fail_at_step_error);
    std::vector<float> logits;
    if (logits_for) logits = logits_for(call);
    else if (!steps.empty()) logits = steps[std::min<size_t>(static_cast<size_t>(index), steps.size() - 1)];
    out.logits.shape = {1, static_cast<int64_t>(logits.size())};
    out.logits.data = std::move(logits);
    out.next_state = state;
    out.next_state.state1.data[0] += 1.0f;
    return {};
  }

 private:
  std::vector<std::string> vocab_;
  int32_t blank_;
  std::optional<std::vector<BpeEntry>> bpe_;
};

// Logits with `hot` at index `index` and 0 elsewhere.
inline std::vector<float> one_hot(size_t size, size_t index, float hot = 1.0f) {
  std::vector<float> v(size, 0.0f);
  v[index] = hot;
  return v;
}

// Token logits (one-hot at `token`) followed by duration logits (one-hot at `duration` of `durations`).
inline std::vector<float> tdt(size_t vocab, size_t token, size_t durations, size_t duration) {
  auto v = one_hot(vocab, token);
  auto d = one_hot(durations, duration);
  v.insert(v.end(), d.begin(), d.end());
  return v;
}

}  // namespace quillon::parakeet::testing
