#pragma once
// ParakeetModel: a loaded Parakeet TDT model directory, run through ONNX Runtime.
//
//   auto model = ParakeetModel::create("/path/to/models");     // blocking: builds three sessions
//   if (!model) log(model.error().message());
//   auto transcript = (*model)->transcribe(samples, params);
//
// Directory: "encoder-model" and "decoder_joint-model" from "{}.int8.onnx" when present, else "{}.onnx"; the
// preprocessor "nemo80.onnx" when present, else "nemo128.onnx"; "vocab.txt" (must name "<blk>"); optional
// "bpe.vocab". A model exists fully loaded or not at all; it is immutable afterwards.
//
// Thread-safety: one transcription (or network operation) at a time per model: decoder steps reuse buffers kept
// in the model. The engine's model lock provides this.

#include "engines/parakeet/engine/TranscribeParams.h"
#include "engines/parakeet/model/ModelRunner.h"
#include "engines/parakeet/model/OrtSession.h"
#include "engines/parakeet/model/TensorViewCache.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillon::parakeet {

class ParakeetModel final : public ModelRunner {
 public:
  // Loads the directory. Errors: Ort (a network file missing or invalid, with the runtime's message), Io
  // (vocab.txt missing/unreadable/not UTF-8, "Missing <blk> token in vocabulary", an absurd token id).
  static Expected<std::unique_ptr<ParakeetModel>, ParakeetError> create(const std::filesystem::path& dir);

  // Chooses the file for `base_name` ("{}.int8.onnx" first when `quantized`, else "{}.onnx") and builds its
  // session. Errors: Ort.
  static Expected<OrtModelSession, ParakeetError> load_session(const std::filesystem::path& dir,
                                                               const std::string& base_name, bool quantized);

  ~ParakeetModel() override;
  ParakeetModel(const ParakeetModel&) = delete;
  ParakeetModel& operator=(const ParakeetModel&) = delete;

  // One segment of 16 kHz mono audio to text (greedy or beam search as `params` says).
  ParakeetResult<ModelTranscript> transcribe(std::span<const float> samples,
                                             const std::optional<TranscribeParams>& params = std::nullopt);

  const std::vector<std::string>& vocab() const override { return vocab_.tokens; }
  uint64_t vocab_size() const override { return vocab_.size; }
  int32_t blank_idx() const override { return vocab_.blank_idx; }
  const std::optional<std::vector<BpeEntry>>& bpe_vocab() const override { return bpe_vocab_; }

  ParakeetResult<Features> run_preprocessor(const FloatView& waveforms, const Int64Array& lengths) override;
  ParakeetResult<EncoderOutput> run_encoder(const Features& features) override;
  ParakeetResult<DecoderState> initial_decoder_state() override;
  ParakeetResult<void> run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                         std::span<const float> frame, DecoderStep& out) override;

  const OrtModelSession& encoder() const { return encoder_; }
  const OrtModelSession& decoder_joint() const { return decoder_joint_; }
  const OrtModelSession& preprocessor() const { return preprocessor_; }

 private:
  ParakeetModel(OrtModelSession encoder, OrtModelSession decoder_joint, OrtModelSession preprocessor,
                Vocabulary vocab, std::optional<std::vector<BpeEntry>> bpe_vocab);

  // A decoder step whose outputs the runtime writes straight into `out` (shapes from step_plan_). False when it
  // could not: the plan is dropped and the caller runs the step the general way, which also reports any error.
  bool decoder_step_in_place(std::span<const OrtValue* const> inputs, DecoderStep& out);
  // A decoder step with outputs the runtime allocates, copied into `out`; learns step_plan_ when it succeeds.
  ParakeetResult<void> decoder_step_allocated(std::span<const OrtValue* const> inputs, DecoderStep& out);

  OrtModelSession encoder_;
  OrtModelSession decoder_joint_;
  OrtModelSession preprocessor_;
  Vocabulary vocab_;
  std::optional<std::vector<BpeEntry>> bpe_vocab_;
  // Decoder-step inputs that do not change shape between steps, wrapped once and refilled per step.
  struct StepInputs {
    std::vector<float> frame;
    int32_t target = 0;
    int32_t target_length = 1;
    ValuePtr frame_value;
    ValuePtr target_value;
    ValuePtr length_value;
  };
  std::unique_ptr<StepInputs> step_inputs_;
  // Where and how big the decoder-joint's logits, output_states_1 and output_states_2 came out on the last step
  // the runtime allocated them (full shapes, the logits with their leading axis). While it holds, steps hand the
  // runtime views of the caller's DecoderStep buffers to write into.
  struct StepOutputPlan {
    std::array<int, 3> index{};
    std::array<std::vector<int64_t>, 3> shape;
    std::array<std::size_t, 3> count{};
  };
  std::optional<StepOutputPlan> step_plan_;
  // In-place steps that failed in a row; past the limit a model whose outputs keep changing shape stops paying
  // for a failed run before each general one.
  static constexpr int kMaxInPlaceFailures = 3;
  int in_place_failures_ = 0;
  std::vector<OrtValue*> step_slots_;    // one per declared decoder-joint output
  std::vector<ValuePtr> step_sinks_;     // reused tensors for the outputs the decoder does not read
  bool trace_steps_ = false;             // trace filter, read when a segment's decoding starts
  TensorViewCache step_views_;           // views of state, logits and next-state buffers
  std::vector<ValuePtr> step_outputs_;   // runtime-allocated outputs of the last general step
};

}  // namespace quillon::parakeet
