#pragma once
// ModelRunner: the four network operations of a Parakeet TDT model and the vocabulary values decoding needs.
//
// The decoders (greedy decoding, beam search) and the transcription entry point drive a model only through this
// interface. ParakeetModel is the ONNX Runtime implementation; tests implement it with scripted logits.
//
// Calling order per segment: run_preprocessor, run_encoder, initial_decoder_state, then run_decoder_joint once
// per decoding step. All operations work on batch size 1 (one speech segment).
//
// Thread-safety: implementations may be called from one thread at a time (the engine holds its model lock
// through a transcription). Every failure is returned as a ParakeetError; nothing throws.

#include "common/Expected.h"
#include "engines/parakeet/model/DecoderState.h"
#include "engines/parakeet/model/NdArray.h"
#include "engines/parakeet/model/ParakeetError.h"
#include "engines/parakeet/model/Vocabulary.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quillon::parakeet {

template <class T>
using ParakeetResult = Expected<T, ParakeetError>;

// Data a runner keeps in storage of its own (see Features); only the runner that made it knows its type.
struct RunnerStorage {
  virtual ~RunnerStorage() = default;
};

// Preprocessor output: "features" (FLOAT, any rank, passed on unchanged) and "features_lens" (INT64 [batch]).
// A runner may leave the feature values where its network wrote them instead of copying them out: then `storage`
// holds them, `features.shape` is filled and `features.data` is empty. Its run_encoder reads them from there;
// to anyone else the values are opaque.
struct Features {
  FloatArray features;
  Int64Array lengths;
  std::shared_ptr<const RunnerStorage> storage;
};

// Encoder output with the frame axis before the feature axis: `frames` is [batch, encoder frames, width];
// `lengths` (INT64 [batch]) holds the number of valid frames per row.
struct EncoderOutput {
  FloatArray frames;
  Int64Array lengths;

  std::size_t batch() const { return frames.rank() == 3 ? static_cast<std::size_t>(frames.shape[0]) : 0; }
  std::size_t frame_count() const { return frames.rank() == 3 ? static_cast<std::size_t>(frames.shape[1]) : 0; }
  std::size_t width() const { return frames.rank() == 3 ? static_cast<std::size_t>(frames.shape[2]) : 0; }
  // One encoder frame (a vector of `width()` floats). Precondition: row < batch(), t < frame_count().
  std::span<const float> frame(std::size_t row, std::size_t t) const {
    const std::size_t w = width();
    return std::span<const float>(frames.data).subspan((row * frame_count() + t) * w, w);
  }
};

// Result of one decoder-joint step. `logits` is the network's "outputs" with its leading axis removed; laid out
// flat it holds vocab_size() token scores followed, for a TDT model, by one score per duration class.
// `next_state` is the state after feeding the step's token. Callers keep one DecoderStep and pass it to every
// step so its buffers are reused instead of reallocated.
struct DecoderStep {
  FloatArray logits;
  DecoderState next_state;
};

class ModelRunner {
 public:
  virtual ~ModelRunner() = default;

  // Token texts by id (U+2581 already a space); size() == vocab_size().
  virtual const std::vector<std::string>& vocab() const = 0;
  virtual uint64_t vocab_size() const = 0;
  virtual int32_t blank_idx() const = 0;
  // BPE pieces and scores in file order, when the model directory has "bpe.vocab".
  virtual const std::optional<std::vector<BpeEntry>>& bpe_vocab() const = 0;

  // waveforms: FLOAT [batch, samples] of 16 kHz mono; lengths: INT64 [batch] sample counts.
  virtual ParakeetResult<Features> run_preprocessor(const FloatView& waveforms, const Int64Array& lengths) = 0;
  // features exactly as run_preprocessor returned them.
  virtual ParakeetResult<EncoderOutput> run_encoder(const Features& features) = 0;
  // Zeros shaped [layers, 1, hidden] from the decoder-joint network's declared state inputs.
  virtual ParakeetResult<DecoderState> initial_decoder_state() = 0;
  // One step: feeds the last of `tokens` (blank_idx() when empty), `state` and one encoder frame (width floats).
  // Writes logits and next state into `out` (resized as needed). `state` is never changed; on failure `out`'s
  // contents are unspecified and the caller's state is untouched.
  virtual ParakeetResult<void> run_decoder_joint(std::span<const uint32_t> tokens, const DecoderState& state,
                                                 std::span<const float> frame, DecoderStep& out) = 0;

  // run_decoder_joint into a fresh DecoderStep (for callers that keep the result, e.g. per hypothesis).
  ParakeetResult<DecoderStep> decoder_step(std::span<const uint32_t> tokens, const DecoderState& state,
                                                std::span<const float> frame) {
    DecoderStep step;
    auto r = run_decoder_joint(tokens, state, frame, step);
    if (!r) return unexpected(std::move(r).error());
    return step;
  }
};

}  // namespace quillon::parakeet
