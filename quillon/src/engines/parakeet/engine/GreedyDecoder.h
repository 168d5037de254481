#pragma once
// Greedy token-and-duration transducer (TDT) decoding of one encoder row.
//
// Per step the decoder-joint network is run on frame t with the last emitted token and the current state.
// Logits beyond vocab_size are duration scores. The best token (ties: highest index) is emitted unless it is the
// blank; a non-blank token adopts the step's state and stays on the frame until kMaxSymbolsPerFrame tokens were
// emitted there. A blank keeps the old state. After a blank or the last allowed symbol the frame advances by the
// best duration index (ties: highest index), at least 1.

#include "engines/parakeet/engine/TokenPath.h"
#include "engines/parakeet/model/ModelRunner.h"

#include <cstddef>
#include <span>

namespace quillon::parakeet {

inline constexpr int kMaxSymbolsPerFrame = 10;

// Decodes row `row` of `encoded` (precondition: row < encoded.batch()); its frame count is the row's
// encoded length, clamped to the frames present. Errors: the runner's ParakeetError of the failing step.
ParakeetResult<TokenPath> greedy_decode(ModelRunner& runner, const EncoderOutput& encoded, std::size_t row);

// Index of the largest value, ties to the highest index; `fallback` when `values` is empty.
std::size_t argmax_last(std::span<const float> values, std::size_t fallback);

}  // namespace quillon::parakeet
