#pragma once
// Cuts a long recording into pieces the engine accepts in one Transcribe call (a request over 4 MiB, about 65.5 s,
// is refused). Each piece is at most `maxSamples` long, and the pieces meet without overlap. A cut falls in the
// middle of the longest pause (run of quiet 20 ms frames) in the `searchSamples` before the limit, so it lands
// between words, never in the short closure of a stop inside a word.

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace sorvane::engine {

struct AudioPiece {
  std::size_t begin = 0;
  std::size_t end = 0;  // one past the last sample
  bool operator==(const AudioPiece&) const = default;
};

inline constexpr std::size_t kPieceMaxSamples = 60 * 16000;     // 60 s at 16 kHz
inline constexpr std::size_t kPieceSearchSamples = 5 * 16000;   // the last 5 s before the limit
inline constexpr std::size_t kPieceFrameSamples = 320;          // 20 ms

// The pieces, in order, covering every sample once. No pieces for an empty recording; one for a short one.
std::vector<AudioPiece> splitIntoPieces(std::span<const float> samples, std::size_t maxSamples = kPieceMaxSamples,
                                        std::size_t searchSamples = kPieceSearchSamples,
                                        std::size_t frameSamples = kPieceFrameSamples);

}  // namespace sorvane::engine
