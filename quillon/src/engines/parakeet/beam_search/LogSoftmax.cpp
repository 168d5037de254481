#include "engines/parakeet/beam_search/LogSoftmax.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quillon::parakeet {

namespace {

// Four floats at once through the compiler's vector extensions: one SSE register on every x86-64.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

constexpr float kLow = -87.33654f;  // ln(2^-126)
constexpr float kHigh = 88.37626f;  // ln(FLT_MAX)
constexpr float kLog2e = 1.44269504088896341f;
constexpr float kLn2Hi = 0.693359375f;
constexpr float kLn2Lo = -2.12194440e-4f;
constexpr float kRound = 12582912.0f;  // 1.5·2^23: adding it rounds to an integer held in the low mantissa bits
constexpr int32_t kRoundBits = 0x4B400000;

int32_t to_bits(float f) { return std::bit_cast<int32_t>(f); }
Int4 to_bits(Float4 f) { return std::bit_cast<Int4>(f); }
float from_bits(int32_t i) { return std::bit_cast<float>(i); }
Float4 from_bits(Int4 i) { return std::bit_cast<Float4>(i); }
float clamp_range(float x) {
  const float c = x > kHigh ? kHigh : x;  // comparisons are false for NaN, which passes through
  return c < kLow ? kLow : c;
}
Float4 clamp_range(Float4 x) {
  const Float4 c = x > kHigh ? Float4{} + kHigh : x;
  return c < kLow ? Float4{} + kLow : c;
}
float zero_below_low(float x, float y) { return x < kLow ? 0.0f : y; }
Float4 zero_below_low(Float4 x, Float4 y) { return x < kLow ? Float4{} : y; }

// Range reduction x = n·ln2 + r with |r| ≤ ln2/2 (ln2 split in two for precision), a degree-6 polynomial for e^r
// (the Cephes coefficients), and 2^n built in the exponent bits. The same operations in the same order serve one
// float and four, so both give identical results. Inlined by force: as a call it costs more than it computes.
template <typename F>
[[gnu::always_inline]] inline F exp_poly(F x) {
  const F c = clamp_range(x);
  const F shifted = c * kLog2e + kRound;
  const F n = shifted - kRound;
  const auto ni = to_bits(shifted) - kRoundBits;
  F r = c - n * kLn2Hi;
  r = r - n * kLn2Lo;
  F p = r * 1.9875691500e-4f + 1.3981999507e-3f;
  p = p * r + 8.3334519073e-3f;
  p = p * r + 4.1665795894e-2f;
  p = p * r + 1.6666665459e-1f;
  p = p * r + 5.0000001201e-1f;
  const F er = p * r * r + r + 1.0f;
  // n ∈ [-126, 128]; 2^n is built as 2^(n/2)·2^(n - n/2) so that both exponent fields stay valid.
  const auto half = ni >> 1;
  const F y = er * from_bits((half + 127) << 23) * from_bits((ni - half + 127) << 23);
  return zero_below_low(x, y);
}

}  // namespace

float exp_approx(float x) { return exp_poly(x); }

void log_softmax(std::span<const float> logits, float temperature, std::vector<float>& out) {
  const std::size_t n = logits.size();
  out.resize(n);
  float* const v = out.data();
  const auto load = [v](std::size_t i) {
    Float4 x;
    std::memcpy(&x, v + i, sizeof x);
    return x;
  };
  const auto store = [v](std::size_t i, Float4 x) { std::memcpy(v + i, &x, sizeof x); };

  // x / 1 is x, so the default temperature saves a division per token.
  if (temperature == 1.0f) std::copy(logits.begin(), logits.end(), out.begin());
  else
    for (std::size_t i = 0; i < n; ++i) v[i] = logits[i] / temperature;

  // The largest value; a NaN never replaces the running maximum (as with std::max(m, x)).
  constexpr float kNegInf = -std::numeric_limits<float>::infinity();
  Float4 m4 = Float4{} + kNegInf;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const Float4 x = load(i);
    m4 = m4 < x ? x : m4;
  }
  float m = kNegInf;
  for (int lane = 0; lane < 4; ++lane) m = std::max(m, m4[lane]);
  for (; i < n; ++i) m = std::max(m, v[i]);

  // Two independent accumulators keep the adds from waiting on each other.
  Float4 even{}, odd{};
  for (i = 0; i + 8 <= n; i += 8) {
    even += exp_poly(load(i) - m);
    odd += exp_poly(load(i + 4) - m);
  }
  float s = 0.0f;
  for (; i < n; ++i) s += exp_approx(v[i] - m);
  const Float4 lanes = even + odd;
  for (int lane = 0; lane < 4; ++lane) s += lanes[lane];

  const float lse = m + std::log(s);
  for (i = 0; i + 4 <= n; i += 4) store(i, load(i) - lse);
  for (; i < n; ++i) v[i] -= lse;
}

}  // namespace quillon::parakeet
