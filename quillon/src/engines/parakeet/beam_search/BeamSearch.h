#pragma once
// Beam search over TDT logits with hot-word boosting.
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

#include "engines/parakeet/engine/TokenPath.h"
#include "engines/parakeet/engine/TranscribeParams.h"
#include "engines/parakeet/model/ModelRunner.h"

namespace quillon::parakeet {

ParakeetResult<TokenPath> beam_search(ModelRunner& runner, const EncoderOutput& encoded,
                                      const TranscribeParams& params);

}  // namespace quillon::parakeet
