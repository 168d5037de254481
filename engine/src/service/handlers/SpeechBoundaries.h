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
