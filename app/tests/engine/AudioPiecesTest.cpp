// Long recordings are cut into pieces the engine accepts, in the longest pause before each limit.
#include "src/engine/AudioPieces.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace sorvane::engine {
namespace {

// Checks splitIntoPieces on generated recordings, where a steady tone stands for speech and zeroed
// or faintly noisy stretches stand for pauses. The tests cover recordings that need no cut, the
// choice among several possible cuts, and that the pieces join up without gap or overlap.
// Positions are sample indexes, at 16000 to the second.
std::vector<float> tone(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
  return v;
}

TEST(AudioPieces, ShortRecordingsStayWhole) {
  EXPECT_TRUE(splitIntoPieces({}).empty());
  const auto exact = tone(kPieceMaxSamples);
  // The limit is inclusive: a recording of exactly that length is not cut.
  EXPECT_EQ(splitIntoPieces(exact), (std::vector<AudioPiece>{{0, kPieceMaxSamples}}));
}

// Low noise, as a microphone hears between words.
void addNoise(std::vector<float>& audio, std::size_t begin, std::size_t end, float amplitude) {
  // The fixed seed gives the same noise on every run, and unsigned overflow in the step below
  // wraps by definition.
  uint32_t x = 7;
  for (std::size_t i = begin; i < end; ++i) {
    x = x * 1664525u + 1013904223u;
    // The upper 24 bits over 2^24 give 0 to just under 1, so samples stay within half the
    // amplitude either way: 0.006 gives about ±0.003.
    audio[i] = amplitude * (static_cast<float>(x >> 8) / 16777216.0f - 0.5f);
  }
}

TEST(AudioPieces, CutFallsInTheLongestPauseBeforeTheLimit) {
  struct Case {
    const char* name;
    std::function<void(std::vector<float>&)> shape;
    std::size_t pauseBegin, pauseEnd;  // where the cut must fall
  };
  const std::size_t s = 16000;
  const std::vector<Case> cases{
      {"silent pause; a quieter stretch after the limit does not count",
       [&](auto& a) {
         std::fill(a.begin() + 57 * s, a.begin() + 57 * s + 640, 0.0f);
         std::fill(a.begin() + 62 * s, a.begin() + 63 * s, 0.0f);
       },
       57 * s, 57 * s + 640},
      {"a noisy pause beats the silent closure of a stop inside a word",
       [&](auto& a) {
         // 400 ms of faint noise against 20 ms of pure silence: length has to win over depth.
         addNoise(a, 56 * s, 56 * s + 6400, 0.006f);
         std::fill(a.begin() + 59 * s, a.begin() + 59 * s + 320, 0.0f);  // 20 ms, inside the word
       },
       56 * s, 56 * s + 6400},
      {"the longer of two pauses",
       [&](auto& a) {
         // 100 ms here against 300 ms at 58 s, with equal noise, so only the length differs.
         addNoise(a, 55 * s + 8000, 55 * s + 9600, 0.004f);
         addNoise(a, 58 * s, 58 * s + 4800, 0.004f);
       },
       58 * s, 58 * s + 4800},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto audio = tone(70 * s);
    c.shape(audio);
    const auto pieces = splitIntoPieces(audio);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].begin, 0u);
    // Keeps the cut a quarter of the pause away from both ends: in the 640-sample pause it must
    // fall 160 to 480 samples in.
    const std::size_t margin = (c.pauseEnd - c.pauseBegin) / 4;
    EXPECT_GE(pieces[0].end, c.pauseBegin + margin) << "well inside the pause";
    EXPECT_LE(pieces[0].end, c.pauseEnd - margin);
    EXPECT_EQ(pieces[1].begin, pieces[0].end) << "no sample twice";
    EXPECT_EQ(pieces[1].end, audio.size());
  }
}

TEST(AudioPieces, EveryPieceWithinTheLimitAndEverySampleOnce) {
  for (std::size_t seconds : {61u, 120u, 125u, 301u}) {
    SCOPED_TRACE(seconds);
    // The 7 extra samples keep the length off a whole second, so a tail lost to rounding would
    // show.
    const auto audio = tone(seconds * 16000 + 7);
    const auto pieces = splitIntoPieces(audio);
    std::size_t next = 0;
    for (const AudioPiece& p : pieces) {
      EXPECT_EQ(p.begin, next);
      EXPECT_GT(p.end, p.begin);
      EXPECT_LE(p.end - p.begin, kPieceMaxSamples);
      // Each cut but the last lies in the 5 s before its piece's limit.
      if (p.end != audio.size()) {
        EXPECT_GE(p.end - p.begin, kPieceMaxSamples - kPieceSearchSamples);
      }
      next = p.end;
    }
    // Catches a missing tail, and also an empty result, which would skip the loop's checks
    // altogether.
    EXPECT_EQ(next, audio.size());
  }
}

}  // namespace
}  // namespace sorvane::engine
