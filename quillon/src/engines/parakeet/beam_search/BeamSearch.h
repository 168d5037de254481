#pragma once
// Beam search over TDT logits with hot-word boosting.
//
// Per visited encoder frame t, every hypothesis of the beam runs one decoder-joint step; its first vocab_size
// logits, divided by the temperature, become log-probabilities (log-softmax in single precision), the blank's is
// lowered by blank_penalty when that is > 0, and the k = min(beam, vocab_size) best tokens (stable: equal values
// keep ascending id order) each make a candidate: a blank keeps the hypothesis' tokens and state, any other
// token is appended with frame t, adopts the step's state and earns the hot-word graph's bonus. The candidates
// are sorted stably by total (score + context score, double precision) and the first `beam` kept; equal token
// sequences are not merged. All hypotheses then advance together by the duration that a step fed with the best
// hypothesis' second-to-last token (blank when it has fewer than two) and its current state predicts (index of
// the largest duration logit, ties to the highest index; 0 and 1 advance one frame; a plain transducer always
// advances one). At the end the hypothesis with the highest total wins; among equal totals the later one.
//
// Contract of beam_search (called by transcribe() when TranscribeParams::use_beam_search is set):
//   - `encoded` is the encoder output of the segment (already run); only batch row 0 is decoded and its frame
//     count is encoded.lengths.data[0] (clamped to the frames present). The precondition encoded.batch() >= 1
//     is checked by the caller.
//   - The function builds the hot-word graph itself from params.hot_words, params.hot_word_weight and the
//     runner's vocab()/bpe_vocab() (no graph when hot_words is empty or nothing tokenises), then drives
//     runner.initial_decoder_state() and runner.run_decoder_joint() with params.beam_size (0 counts as 1),
//     params.blank_penalty and params.temperature (<= 0 counts as 1.0).
//   - Returns the best hypothesis' token ids and the encoder frame of each; the caller turns them into text with
//     decode_tokens(). A failing network run returns its ParakeetError.
//   - Internal faults (a decoder step yielding fewer than vocab_size logits, an empty final beam: "beam should
//     not be empty") are thrown as std::logic_error; segment transcription catches them as a fault.
// Runs on the caller's thread; keeps nothing between calls.

#include "engines/parakeet/context_graph/ContextGraph.h"
#include "engines/parakeet/engine/TokenPath.h"
#include "engines/parakeet/engine/TranscribeParams.h"
#include "engines/parakeet/model/ModelRunner.h"

#include <cstdint>

namespace quillon::parakeet {

ParakeetResult<TokenPath> beam_search(ModelRunner& runner, const EncoderOutput& encoded,
                                      const TranscribeParams& params);

// The numeric inputs of beam search as the caller gave them (the defaults for 0 and non-positive values are
// applied inside).
struct BeamOptions {
  uint64_t beam_size = 4;
  float blank_penalty = 0.0f;
  float temperature = 1.0f;
};

// beam_search with a prepared hot-word graph (nullptr: no boosting). Same contract otherwise.
ParakeetResult<TokenPath> beam_search_with_graph(ModelRunner& runner, const EncoderOutput& encoded,
                                                 const BeamOptions& options, const ContextGraph* graph);

}  // namespace quillon::parakeet
