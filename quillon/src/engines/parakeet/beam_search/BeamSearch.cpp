#include "engines/parakeet/beam_search/BeamSearch.h"

namespace quillon::parakeet {

// Stand-in until the beam-search decoder lands: refuses clearly instead of decoding greedily behind the
// caller's back.
ParakeetResult<TokenPath> beam_search(ModelRunner&, const EncoderOutput&, const TranscribeParams&) {
  return unexpected(ParakeetError::io("Beam search is not available in this build"));
}

}  // namespace quillon::parakeet
