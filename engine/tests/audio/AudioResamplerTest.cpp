/*
 * Drives AudioResampler from create() through push() and flush() or reset() and checks the samples
 * it hands to a callback. Generated sines serve as input and, at 16 kHz, as the ideal output. A
 * Collector gathers what the callback receives over several calls.
 */
#include "audio/resampler/AudioResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace parlet::audio::resampler {
namespace {

std::vector<float> sine(double freq, uint32_t rate, size_t n, double amplitude = 0.5) {
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * freq * double(i) / rate));
  return out;
}

// The function from fn() keeps a pointer to this Collector, so the Collector must stay in place
// while it is in use.
struct Collector {
  std::vector<float> samples;
  int calls = 0;
  AudioResampler::Output fn() {
    return [this](std::span<const float> s) {
      ++calls;
      samples.insert(samples.end(), s.begin(), s.end());
    };
  }
};

std::unique_ptr<AudioResampler> make(uint32_t rate) {
  std::string error;
  auto r = AudioResampler::create(rate, &error);
  EXPECT_NE(r, nullptr) << error;
  return r;
}

TEST(AudioResampler, PassesThroughAt16kSampleForSample) {
  auto r = make(16000);
  ASSERT_TRUE(r->passthrough());
  Collector c;
  std::vector<float> block{0.1f, -0.2f, 0.3f};
  r->push(block, c.fn());
  r->push({}, c.fn());
  EXPECT_EQ(c.samples, block);
  EXPECT_EQ(c.calls, 2);  // the empty block is handed on too
  r->flush(c.fn());
  EXPECT_EQ(c.calls, 2);
}

TEST(AudioResampler, WorksInWholeChunksOf1024) {
  auto r = make(48000);
  Collector c;
  auto input = sine(440, 48000, 3000);
  r->push(std::span(input).first(512), c.fn());
  EXPECT_EQ(c.calls, 0);
  EXPECT_EQ(r->pending(), 512u);
  r->push(std::span(input).subspan(512, 512), c.fn());
  EXPECT_EQ(r->pending(), 0u);

  auto r2 = make(48000);
  r2->push(input, c.fn());
  // 3000 samples are two chunks of 1024, and the remaining 952 wait for more input.
  EXPECT_EQ(r2->pending(), 3000u - 2048u);
}

TEST(AudioResampler, RateZeroCannotBeBuilt) {
  std::string error;
  EXPECT_EQ(AudioResampler::create(0, &error), nullptr);
  EXPECT_EQ(error, "Failed to create resampler");
}

struct RateCase {
  uint32_t rate;
  size_t block;
};

class AudioResamplerRates : public ::testing::TestWithParam<RateCase> {};

// The whole recording comes out at 16 kHz, in order, with nothing lost at the end: a sine in gives the same sine
// out, sample-aligned, for the full duration.
TEST_P(AudioResamplerRates, KeepsTheSignalAndItsEnd) {
  const auto [rate, block] = GetParam();
  auto r = make(rate);
  // At 48000 this is 24333 samples: 23 chunks of 1024 and 781 left for flush.
  const size_t n = rate / 2 + 333;  // half a second and a partial chunk
  auto input = sine(1000, rate, n);
  Collector c;
  for (size_t at = 0; at < n; at += block) r->push(std::span(input).subspan(at, std::min(block, n - at)), c.fn());
  r->flush(c.fn());

  // At 48000: 24333 * 16000 / 48000 = 8111, so 8109 to 8113 samples pass.
  const double expected_len = double(n) * 16000.0 / rate;
  EXPECT_NEAR(double(c.samples.size()), expected_len, 2.0);
  auto ideal = sine(1000, 16000, c.samples.size());
  double err = 0, energy = 0;
  // Ignore the filter's edges; everything in between must match the ideal signal closely.
  for (size_t i = 64; i + 64 < c.samples.size(); ++i) {
    err += (c.samples[i] - ideal[i]) * (c.samples[i] - ideal[i]);
    energy += ideal[i] * ideal[i];
  }
  // A ratio of squares: 1e-4 is an error of 1 % of the signal's amplitude. A shift by one sample
  // would give about 0.15.
  EXPECT_LT(err / energy, 1e-4) << "rate " << rate;
}

// The blocks are smaller than a chunk, except 5000, which spans several in one push; 8000 is the
// case that raises the rate.
INSTANTIATE_TEST_SUITE_P(Rates, AudioResamplerRates,
                         ::testing::Values(RateCase{48000, 512}, RateCase{44100, 441}, RateCase{8000, 100},
                                           RateCase{22050, 5000}));

TEST(AudioResampler, NothingOfARecordingLeaksIntoTheNext) {
  auto r = make(48000);
  Collector first;
  auto loud = sine(1000, 48000, 4800);
  r->push(loud, first.fn());
  r->flush(first.fn());

  Collector second;
  std::vector<float> silence(4800, 0.0f);
  r->push(silence, second.fn());
  r->flush(second.fn());
  ASSERT_FALSE(second.samples.empty());
  // Compared exactly, because a remainder of the loud sine would show as a nonzero sample.
  for (float s : second.samples) ASSERT_EQ(s, 0.0f);
}

TEST(AudioResampler, ResetDropsPendingAudio) {
  auto r = make(44100);
  Collector c;
  // 700 samples are fewer than a chunk, so all of them are still pending when reset() is called.
  auto loud = sine(1000, 44100, 700);
  r->push(loud, c.fn());
  r->reset();
  EXPECT_EQ(r->pending(), 0u);
  r->flush(c.fn());
  for (float s : c.samples) ASSERT_EQ(s, 0.0f);
}

}  // namespace
}  // namespace parlet::audio::resampler
