// The beam's log-probabilities against a double-precision reference, and the exp behind them against the C
// library's, including the inputs a network can produce at the edges (−inf, NaN, huge logits).
#include "engines/parakeet/beam_search/LogSoftmax.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace quillon::parakeet {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(ExpApprox, StaysWithinTwoUlpOfTheLibraryOverTheNormalRange) {
  for (float x = -87.3f; x <= 88.3f; x += 0.0137f) {
    const float want = std::exp(x);
    const float got = exp_approx(x);
    ASSERT_LE(std::abs(got - want), 2.0f * std::abs(want) * std::numeric_limits<float>::epsilon()) << "x = " << x;
  }
}

TEST(ExpApprox, Edges) {
  struct Case {
    float x;
    float want;
  };
  for (const Case& c : {Case{0.0f, 1.0f}, Case{-kInf, 0.0f}, Case{-87.4f, 0.0f}, Case{-1000.0f, 0.0f}}) {
    EXPECT_EQ(exp_approx(c.x), c.want) << "x = " << c.x;
  }
  EXPECT_TRUE(std::isnan(exp_approx(kNaN)));
  EXPECT_TRUE(std::isfinite(exp_approx(88.37f)));
}

// Reference: the same formula in double precision.
std::vector<double> reference(const std::vector<float>& logits, float temperature) {
  double m = -INFINITY;
  for (float x : logits) m = std::max(m, double(x) / temperature);
  double s = 0;
  for (float x : logits) s += std::exp(double(x) / temperature - m);
  std::vector<double> out;
  for (float x : logits) out.push_back(double(x) / temperature - m - std::log(s));
  return out;
}

TEST(LogSoftmax, MatchesDoublePrecisionForVocabularySizedRows) {
  std::mt19937 rng(7);
  std::normal_distribution<float> logit(0.0f, 6.0f);
  // Sizes with and without a partial last group of lanes; the temperature path divides.
  for (std::size_t size : {1u, 7u, 8u, 9u, 1025u, 8193u})
    for (float temperature : {1.0f, 0.5f, 2.0f}) {
      std::vector<float> logits(size);
      for (float& x : logits) x = logit(rng);
      std::vector<float> got;
      log_softmax(logits, temperature, got);
      const std::vector<double> want = reference(logits, temperature);
      ASSERT_EQ(got.size(), size);
      for (std::size_t i = 0; i < size; ++i)
        ASSERT_NEAR(got[i], want[i], 1e-5 * std::max(1.0, std::abs(want[i]))) << size << " " << temperature << " " << i;
    }
}

TEST(LogSoftmax, EqualLogitsStayEqualAndOrderIsKept) {
  std::vector<float> logits(1025, -3.0f);
  logits[5] = 2.5f;
  logits[900] = 2.5f;
  logits[17] = 2.4999998f;
  std::vector<float> out;
  log_softmax(logits, 1.0f, out);
  EXPECT_EQ(out[5], out[900]);
  EXPECT_GT(out[5], out[17]);
  EXPECT_EQ(out[0], out[1024]);
}

TEST(LogSoftmax, NegativeInfinityIsProbabilityZeroAndNanSpreads) {
  std::vector<float> out;
  log_softmax(std::vector<float>{0.0f, -kInf, 0.0f}, 1.0f, out);
  EXPECT_NEAR(out[0], -std::log(2.0f), 1e-7);
  EXPECT_EQ(out[1], -kInf);

  log_softmax(std::vector<float>{1.0f, kNaN, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}, 1.0f, out);
  for (float x : out) EXPECT_TRUE(std::isnan(x));

  // Logits far beyond exp's range do not overflow: everything is relative to the largest.
  log_softmax(std::vector<float>{1000.0f, 1000.0f, 990.0f}, 1.0f, out);
  EXPECT_NEAR(out[0], -std::log(2.0f + std::exp(-10.0f)), 1e-4);
}

}  // namespace
}  // namespace quillon::parakeet
