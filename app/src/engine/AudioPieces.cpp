#include "src/engine/AudioPieces.h"

#include <algorithm>

namespace sorvane::engine {

namespace {

// A frame this quiet is silence whatever the others hold: -60 dBFS.
constexpr double kSilenceFloorRms = 1e-3;

// Where to cut [windowStart, limit): the middle of the longest run of quiet frames, a pause between words. A single
// quiet frame may be the closure of a stop inside a word, and a cut there gives both pieces part of the word (which
// the engine then hears twice). A frame is quiet when its energy is at most four times that of the fifth quietest
// frame (the room's noise in a pause of 100 ms or more, which one dip does not set) or under the silence floor, and
// at most a hundredth (-20 dB) of the 90th-percentile frame (speech). Among runs of equal length the last wins;
// without any quiet frame the cut is in the quietest frame.
std::size_t cutPoint(std::span<const float> samples, std::size_t windowStart, std::size_t limit,
                     std::size_t frameSamples) {
  std::vector<double> energies;
  for (std::size_t frame = windowStart; frame + frameSamples <= limit; frame += frameSamples) {
    double energy = 0;
    for (std::size_t i = frame; i < frame + frameSamples; ++i) energy += double(samples[i]) * double(samples[i]);
    energies.push_back(energy);
  }
  if (energies.empty()) return limit;
  std::vector<double> sorted = energies;
  std::sort(sorted.begin(), sorted.end());
  const double noise = sorted[std::min<std::size_t>(4, sorted.size() - 1)];
  const double speech = sorted[sorted.size() * 9 / 10];
  const double floor = kSilenceFloorRms * kSilenceFloorRms * static_cast<double>(frameSamples);
  const double quiet = std::min(std::max(4 * noise, floor), speech / 100);

  std::size_t bestBegin = 0, bestLength = 0, runBegin = 0, runLength = 0;
  for (std::size_t f = 0; f < energies.size(); ++f) {
    if (energies[f] > quiet) {
      runLength = 0;
      continue;
    }
    if (runLength == 0) runBegin = f;
    ++runLength;
    if (runLength >= bestLength) {
      bestBegin = runBegin;
      bestLength = runLength;
    }
  }
  if (bestLength == 0) {
    const auto quietest = std::min_element(energies.begin(), energies.end());
    bestBegin = static_cast<std::size_t>(quietest - energies.begin());
    bestLength = 1;
  }
  return windowStart + bestBegin * frameSamples + bestLength * frameSamples / 2;
}

}  // namespace

std::vector<AudioPiece> splitIntoPieces(std::span<const float> samples, std::size_t maxSamples,
                                        std::size_t searchSamples, std::size_t frameSamples) {
  std::vector<AudioPiece> pieces;
  std::size_t begin = 0;
  const std::size_t total = samples.size();
  while (total - begin > maxSamples) {
    const std::size_t limit = begin + maxSamples;
    const std::size_t windowStart = limit - std::min(searchSamples, maxSamples - frameSamples);
    const std::size_t cut = cutPoint(samples, windowStart, limit, frameSamples);
    // Pieces meet without overlap: every sample goes to the engine once.
    pieces.push_back({begin, cut});
    begin = cut;
  }
  if (begin < total) pieces.push_back({begin, total});
  return pieces;
}

}  // namespace sorvane::engine
