#include "src/engine/AudioPieces.h"

#include <algorithm>
#include <limits>

namespace sorvane::engine {

std::vector<AudioPiece> splitIntoPieces(std::span<const float> samples, std::size_t maxSamples,
                                        std::size_t searchSamples, std::size_t frameSamples) {
  std::vector<AudioPiece> pieces;
  std::size_t begin = 0;
  const std::size_t total = samples.size();
  while (total - begin > maxSamples) {
    const std::size_t limit = begin + maxSamples;
    const std::size_t windowStart = limit - std::min(searchSamples, maxSamples - frameSamples);
    std::size_t cut = limit;
    double quietest = std::numeric_limits<double>::infinity();
    for (std::size_t frame = windowStart; frame + frameSamples <= limit; frame += frameSamples) {
      double energy = 0;
      for (std::size_t i = frame; i < frame + frameSamples; ++i) energy += double(samples[i]) * double(samples[i]);
      if (energy < quietest) {
        quietest = energy;
        cut = frame + frameSamples / 2;
      }
    }
    pieces.push_back({begin, cut});
    begin = cut;
  }
  if (begin < total) pieces.push_back({begin, total});
  return pieces;
}

}  // namespace sorvane::engine
