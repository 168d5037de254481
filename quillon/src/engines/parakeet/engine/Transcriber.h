#pragma once
// The transcription of one speech segment on any ModelRunner: preprocessor and encoder runs, greedy decoding or
// beam search, conversion to text and timed entries at the requested granularity.
// ParakeetModel::transcribe is this function on the ONNX Runtime model.

#include "engines/parakeet/engine/DecodeTokens.h"
#include "engines/parakeet/engine/TranscribeParams.h"
#include "engines/parakeet/model/ModelRunner.h"

#include <optional>
#include <vector>

namespace quillon::parakeet {

// samples: 16 kHz mono. No params: greedy decoding, Token granularity.
// Errors: the runners' ParakeetErrors; Io "No transcription result returned" when the encoder yields no row;
// beam search's errors. Beam search's internal faults are thrown (see beam_search/BeamSearch.h).
ParakeetResult<ModelTranscript> transcribe(ModelRunner& runner, std::span<const float> samples,
                                           const std::optional<TranscribeParams>& params);

// Timed entries of `decoded` at `granularity`.
std::vector<TimedToken> assemble_timed_tokens(const DecodeResult& decoded, TimestampGranularity granularity);

}  // namespace quillon::parakeet
