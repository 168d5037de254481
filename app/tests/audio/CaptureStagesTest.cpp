// The capture's pure stages: the ring between the server's thread and processing, the 16 kHz conversion and the
// level meter.
#include "src/audio/InputRing.h"
#include "src/audio/SampleConverter.h"
#include "src/audio/SpectrumMeter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

namespace sorvane::audio {
namespace {

// Each sample's value is its position, so a lost, repeated or reordered sample shows up in a plain
// comparison. Floats hold whole numbers exactly only up to 2^24 = 16777216, so ramps have to stay
// below that.
std::vector<float> ramp(size_t from, size_t count) {
  std::vector<float> v(count);
  std::iota(v.begin(), v.end(), static_cast<float>(from));
  return v;
}

// The offset continues the phase of an earlier call: batch b starts at sample b * batch, and the
// joined batches form one unbroken tone. Without it every batch boundary would click.
std::vector<float> sine(double hz, double rate, size_t count, double amplitude = 0.5, size_t offset = 0) {
  std::vector<float> v(count);
  for (size_t i = 0; i < count; ++i)
    v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * static_cast<double>(i + offset) / rate));
  return v;
}

// --- InputRing ---------------------------------------------------------------------------------------------------

TEST(InputRingTest, DrainWaitsForATenthOfASecondThenTakesEverythingPending) {
  InputRing ring;
  // The second argument is the generation, which comes back in every batch drained after this
  // reset.
  ring.reset(48000, 1);
  ring.write(ramp(0, 4000).data(), 4000);
  EXPECT_FALSE(ring.drain(0.1)) << "4000 samples are less than 0.1 s at 48 kHz";
  EXPECT_EQ(ring.pending(), 4000u);
  // 4000 + 1000 = 5000 samples now pass the 4800 that 0.1 s needs at 48 kHz, and the drain takes
  // all 5000, not just 4800.
  ring.write(ramp(4000, 1000).data(), 1000);
  auto batch = ring.drain(0.1);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->samples, ramp(0, 5000));
  EXPECT_EQ(batch->generation, 1);
  EXPECT_EQ(batch->sampleRate, 48000);
  EXPECT_TRUE(batch->isFirst);
  // Exactly 4800 samples are enough: the minimum is inclusive.
  ring.write(ramp(5000, 4800).data(), 4800);
  auto second = ring.drain(0.1);
  ASSERT_TRUE(second);
  EXPECT_FALSE(second->isFirst);
  EXPECT_EQ(second->samples.front(), 5000);
}

TEST(InputRingTest, WrapsAroundAndDropsTheNewestWhenFull) {
  InputRing ring;
  ring.reset(16000, 1);
  const size_t cap = InputRing::kCapacity;
  // Move the indices close to the end of the storage, so the next writes wrap.
  auto filler = ramp(0, cap - 100);
  ring.write(filler.data(), filler.size());
  // Draining empties the ring but leaves both indices near the end of the storage.
  ASSERT_TRUE(ring.drain(0.1));
  // With the ring empty, cap + 50 samples fill it and the last 50 are refused. What is already
  // stored is not overwritten.
  auto block = ramp(1000000, cap + 50);
  EXPECT_EQ(ring.write(block.data(), block.size()), cap) << "only the room there is";
  EXPECT_EQ(ring.write(block.data(), 10), 0u) << "a full ring takes nothing";
  auto batch = ring.drain(0.1);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->samples, ramp(1000000, cap)) << "the pending samples come out unchanged, across the wrap";
}

TEST(InputRingTest, ResetAndDiscardDropPendingSamples) {
  InputRing ring;
  ring.reset(16000, 1);
  // 3200 samples are twice the 1600 a drain needs at 16 kHz, so a refused drain can only mean that
  // the samples were dropped.
  ring.write(ramp(0, 3200).data(), 3200);
  ring.discardPending();
  EXPECT_FALSE(ring.drain(0.1));
  ring.write(ramp(0, 3200).data(), 3200);
  ring.reset(16000, 2);
  EXPECT_FALSE(ring.drain(0.1));
  EXPECT_FALSE(InputRing().drain(0.1)) << "no rate before the first start";
}

// --- SampleConverter -----------------------------------------------------------------------------------------------

TEST(SampleConverterTest, StreamsBatchesToSixteenKilohertzKeepingTheSignal) {
  for (double rate : {48000.0, 44100.0, 16000.0}) {
    SCOPED_TRACE(rate);
    SampleConverter converter;
    // A tenth of a second for each batch: 4800, 4410 or 1600 samples. Twenty of them make the 2 s
    // checked below.
    const size_t batch = static_cast<size_t>(rate / 10);
    std::vector<float> out;
    for (size_t b = 0; b < 20; ++b) {
      auto chunk = converter.convert(sine(440, rate, batch, 0.5, b * batch), rate);
      ASSERT_TRUE(chunk) << chunk.error().toStdString();
      out.insert(out.end(), chunk->begin(), chunk->end());
    }
    EXPECT_EQ(converter.resamplersMade(), 1) << "one resampler for one rate";
    // 2 s of input: about 32000 samples out, less only the filter's delay, which never grows.
    EXPECT_GT(out.size(), 31000u);
    // More than 2 s * 16000 = 32000 samples would mean that the conversion invented some.
    EXPECT_LE(out.size(), 32000u);
    // The tone is still a 440 Hz tone: compare with the ideal one at the best lag within the filter's delay.
    double best = 0;
    // At 16 kHz the 440 Hz tone repeats exactly after 400 samples (11 cycles), so 400 lags try
    // every distinct whole-sample shift.
    for (size_t lag = 0; lag < 400; ++lag) {
      auto ideal = sine(440, 16000, 16000, 0.5);
      double dot = 0, a = 0, b = 0;
      for (size_t i = 0; i < 16000; ++i) {
        // Starting at 8000 skips the filter's onset. The ideal second holds 440 whole cycles, so
        // the modulo wraps it without a jump in phase.
        double x = out[8000 + i], y = ideal[(8000 + i - lag) % 16000];
        dot += x * y, a += x * x, b += y * y;
      }
      // Dividing by both energies removes the gain, so the score is 1 for an identical shape at
      // whatever level.
      best = std::max(best, dot / std::sqrt(a * b));
    }
    EXPECT_GT(best, 0.99);
  }
}

TEST(SampleConverterTest, AnotherRateGetsANewResampler) {
  SampleConverter converter;
  ASSERT_TRUE(converter.convert(sine(440, 48000, 4800), 48000));
  // A second batch at the same rate must reuse the resampler, since its filter state joins the
  // batches.
  ASSERT_TRUE(converter.convert(sine(440, 48000, 4800), 48000));
  EXPECT_EQ(converter.resamplersMade(), 1);
  auto other = converter.convert(sine(440, 44100, 4410), 44100);
  ASSERT_TRUE(other);
  EXPECT_EQ(converter.resamplersMade(), 2);
  EXPECT_EQ(converter.inputRate(), 44100);
  EXPECT_FALSE(converter.convert(sine(440, 44100, 4410), 0)) << "no rate is an error, not a crash";
}

// --- SpectrumMeter ---------------------------------------------------------------------------------------------------

TEST(SpectrumMeterTest, BandValuesFromLogPower) {
  struct Case {
    const char* name;
    float level;  // every bin's log power
    std::array<float, 3> expected;
  };
  const float w = SpectrumMeter::kOuterWeight;
  // (m - 0.3) / 1.7 clamped to 0..1, to the power 0.35, times the weight.
  const float half = std::pow(0.5f, 0.35f);
  // For "half", (1.15 - 0.3) / 1.7 = 0.5, and 0.5^0.35 is about 0.785. For 9.0 the quotient is
  // about 5.1 and is clamped to 1 before the power.
  for (const Case& c : {Case{"silence", 0.0f, {0, 0, 0}}, Case{"threshold", 0.3f, {0, 0, 0}},
                        Case{"half", 1.15f, {half * w, half, half * w}}, Case{"full", 2.0f, {w, 1, w}},
                        Case{"above full stays at the weight", 9.0f, {w, 1, w}}}) {
    SCOPED_TRACE(c.name);
    std::array<float, 128> logPower;
    logPower.fill(c.level);
    auto v = SpectrumMeter::bandValues(logPower);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], c.expected[i], 1e-5f) << "band " << i;
  }
}

TEST(SpectrumMeterTest, BandsAverageTheirOwnBinsSharingEdges) {
  // Band 0 averages bins 1–3, band 1 bins 3–5, band 2 bins 5–8.
  std::array<float, 128> logPower{};
  // Bin 4 gets 6.9, so band 1 averages 6.9 / 3 = 2.3, which clamps to full. Bins 3 and 5 are
  // shared with the neighbours and stay 0, so a wrong band edge would make another band rise.
  logPower[4] = 2.0f * 3 + 0.3f * 3;  // only bin 4: band 1 alone rises
  auto v = SpectrumMeter::bandValues(logPower);
  EXPECT_EQ(v[0], 0);
  EXPECT_GT(v[1], 0.9f);
  EXPECT_EQ(v[2], 0);
}

TEST(SpectrumMeterTest, SmoothingRisesFastAndFallsSlowly) {
  struct Case {
    float stored, fresh, expected;
  };
  // A rise moves 0.7 of the way to the fresh value (0.5 + 0.7 * 0.5 = 0.85), a fall only 0.3 of it
  // (0.5 - 0.3 * 0.5 = 0.35).
  for (Case c : {Case{0.5f, 1.0f, 0.85f}, Case{0.5f, 0.0f, 0.35f}, Case{0.5f, 0.5f, 0.5f}, Case{0.0f, 0.0f, 0.0f}}) {
    std::array<float, 3> stored{c.stored, c.stored, c.stored};
    SpectrumMeter::smooth(stored, {c.fresh, c.fresh, c.fresh});
    EXPECT_NEAR(stored[1], c.expected, 1e-6f) << c.stored << " -> " << c.fresh;
  }
}

TEST(SpectrumMeterTest, MeasuresOnceEnoughSamplesCameAndKeepsHalfAFrame) {
  SpectrumMeter meter;
  EXPECT_FALSE(meter.add(sine(250, 16000, 200))) << "fewer than 256 samples wait";
  // 200 + 100 samples complete a frame of 256. At 16 kHz its bins are 62.5 Hz wide, so 250 Hz
  // lands on bin 4, the middle of band 1.
  auto tone = meter.add(sine(250, 16000, 100, 0.5, 200));
  ASSERT_TRUE(tone);
  EXPECT_GT((*tone)[1], (*tone)[0]);
  EXPECT_GT((*tone)[1], (*tone)[2]);
  EXPECT_GT((*tone)[1], 0.5f) << "a loud 250 Hz tone fills the middle band";
  EXPECT_FALSE(meter.add(sine(250, 16000, 100))) << "128 kept + 100 is still short of a frame";
  // 128 + 100 + 28 = 256, exactly one frame.
  EXPECT_TRUE(meter.add(sine(250, 16000, 28)));
  meter.reset();
  // The last measurement left 128 samples behind. Had reset() kept them, 255 more would have
  // completed a frame.
  EXPECT_FALSE(meter.add(sine(250, 16000, 255)));
  auto silence = SpectrumMeter().add(std::vector<float>(4096, 0.0f));
  ASSERT_TRUE(silence) << "one frame however long the chunk";
  EXPECT_EQ(*silence, (std::array<float, 3>{0, 0, 0}));
}

}  // namespace
}  // namespace sorvane::audio
