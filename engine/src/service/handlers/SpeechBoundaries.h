#pragma once
// Segment boundaries for a whole buffer: walks the buffer in frames of 480 samples (a trailing partial frame is
// never pushed) and places a boundary at the end of every frame whose result is no speech right after a frame
// whose result was speech. Boundaries are exclusive sample indices in ascending order; a buffer that ends in speech
// gets no boundary at its end.
//
// A frame the detector fails on is logged ("VAD error: {}", error, target parlet::service) and changes nothing:
// no boundary for it and the remembered speech state stays. The detector is used from the calling thread only.

#include <cstdint>
#include <span>
#include <vector>

#include "vad/VoiceActivityDetector.h"

namespace parlet::handlers {

std::vector<std::uint64_t> find_speech_boundaries(vad::VoiceActivityDetector& detector,
                                                  std::span<const float> samples);

}  // namespace parlet::handlers

#include <optional>
#include <string>

#include "service/wire/Messages.h"
#include "vad/SileroModelPool.h"

namespace parlet::handlers {

// The VAD pass of a whole-buffer request: a fresh Silero detector (a network of `vad_models`, state at zero) inside
// the smoothing stage, with the request's settings resolved from `config`. When the detector cannot be created the
// failure is logged at warn ("VAD init failed for boundary detection: {}") and the whole buffer is one segment
// (no boundaries). Blocks for the model runs: call it from the blocking pool.
std::vector<std::uint64_t> request_boundaries(vad::SileroModelPool& vad_models,
                                              const std::optional<wire::VadConfig>& config,
                                              std::span<const float> samples);

}  // namespace parlet::handlers
