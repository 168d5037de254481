#pragma once
// Hypothesis: one path of the beam: the tokens emitted so far, where, the decoder state to continue from, and
// its scores. The decoder state is shared between hypotheses that continue from the same step (a blank keeps
// its parent's state), so copying a hypothesis never copies state arrays.

#include "engines/parakeet/context_graph/ContextGraph.h"
#include "engines/parakeet/model/DecoderState.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace quillon::parakeet {

struct Hypothesis {
  std::vector<uint32_t> tokens;             // emitted non-blank tokens, in order
  std::vector<uint64_t> frames;             // encoder frame of each token
  std::shared_ptr<const DecoderState> state;  // state to feed with the last token at the next step
  double score = 0.0;                       // summed log-probabilities of every choice, blanks included
  double context_score = 0.0;               // summed hot-word bonuses
  ContextNodeIndex context_node = 0;        // position in the hot-word graph (0 = root)

  double total() const { return score + context_score; }
};

}  // namespace quillon::parakeet
