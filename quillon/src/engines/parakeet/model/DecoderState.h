#pragma once
// DecoderState: the recurrent state of the decoder-joint network, two 3-dimensional FLOAT arrays.
// `state1` is fed as "input_states_1", `state2` as "input_states_2"; shapes are [layers, 1, hidden] as the
// model declares them. Plain value type: copy it to keep a hypothesis' state, swap it to adopt a step's result.

#include "engines/parakeet/model/NdArray.h"

namespace quillon::parakeet {

struct DecoderState {
  FloatArray state1;
  FloatArray state2;
};

}  // namespace quillon::parakeet
