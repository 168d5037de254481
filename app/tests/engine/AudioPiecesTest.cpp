// Long recordings are cut into pieces the engine accepts, in the quietest 20 ms before each limit.
#include "src/engine/AudioPieces.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sorvane::engine {
namespace {

std::vector<float> tone(std::size_t n) {
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = 0.5f * std::sin(0.1f * static_cast<float>(i));
  return v;
}

TEST(AudioPieces, ShortRecordingsStayWhole) {
  EXPECT_TRUE(splitIntoPieces({}).empty());
  const auto exact = tone(kPieceMaxSamples);
  EXPECT_EQ(splitIntoPieces(exact), (std::vector<AudioPiece>{{0, kPieceMaxSamples}}));
}

TEST(AudioPieces, CutFallsInTheQuietestFrameBeforeTheLimit) {
  auto audio = tone(70 * 16000);
  // A pause at 57.0 s; a quieter-looking stretch after the limit does not count.
  std::fill(audio.begin() + 57 * 16000, audio.begin() + 57 * 16000 + 640, 0.0f);
  std::fill(audio.begin() + 62 * 16000, audio.begin() + 63 * 16000, 0.0f);
  const auto pieces = splitIntoPieces(audio);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].begin, 0u);
  EXPECT_GE(pieces[0].end, 57u * 16000);
  EXPECT_LE(pieces[0].end, 57u * 16000 + 640);
  EXPECT_EQ(pieces[1].begin, pieces[0].end);
  EXPECT_EQ(pieces[1].end, audio.size());
}

TEST(AudioPieces, EveryPieceWithinTheLimitAndEverySampleOnce) {
  for (std::size_t seconds : {61u, 120u, 125u, 301u}) {
    SCOPED_TRACE(seconds);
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
    EXPECT_EQ(next, audio.size());
  }
}

}  // namespace
}  // namespace sorvane::engine
