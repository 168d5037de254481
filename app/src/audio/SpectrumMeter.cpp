/*
 * Gathers chunks until a full frame is there, then windows the newest frame, transforms it and
 * reduces the low bins to three levels. One call gives at most one result, however long its chunk.
 * Half a frame stays behind afterwards, so the next measurement needs 128 new samples. bandValues
 * and smooth are static, so the smoothed levels live with the caller.
 */
#include "src/audio/SpectrumMeter.h"

#include <kissfft/kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace sorvane::audio {

struct SpectrumMeter::Fft {
  kiss_fftr_cfg cfg = nullptr;
  std::array<float, kFftSize> input{};
  std::array<kiss_fft_cpx, kFftSize / 2 + 1> output{};
  ~Fft() { kiss_fftr_free(cfg); }
};

SpectrumMeter::SpectrumMeter() : fft_(std::make_unique<Fft>()) {
  fft_->cfg = kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr);
  // A Hann shape scaled so that its mean square is about 1 (0.8165² × 1.5); it peaks at 1.633 for
  // n = 128. Another scale would shift the log powers against the fixed limits in bandValues.
  for (int n = 0; n < kFftSize; ++n)
    window_[static_cast<size_t>(n)] =
        0.8165f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(n) / kFftSize));
  buffer_.reserve(4 * kFftSize);
}

SpectrumMeter::~SpectrumMeter() = default;

void SpectrumMeter::reset() { buffer_.clear(); }

std::optional<std::array<float, 3>> SpectrumMeter::add(std::span<const float> chunk) {
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.end());
  if (buffer_.size() < static_cast<size_t>(kFftSize) || !fft_->cfg) return std::nullopt;
  const float* frame = buffer_.data() + buffer_.size() - kFftSize;
  for (int n = 0; n < kFftSize; ++n) fft_->input[static_cast<size_t>(n)] = frame[n] * window_[static_cast<size_t>(n)];
  // Must follow the windowing loop, because frame points into buffer_.
  buffer_.erase(buffer_.begin(), buffer_.end() - kFftSize / 2);

  kiss_fftr(fft_->cfg, fft_->input.data(), fft_->output.data());
  // Only the bins the bands average are needed (1 … 8 with the stored edges).
  std::array<float, 128> logPower{};
  const size_t first = 1, last = std::min<size_t>(127, static_cast<size_t>(kBandEdges.back() / 62.5f));
  for (size_t k = first; k <= last; ++k) {
    // Four times the plain power: the packed real transform this meter was tuned on gives twice the DFT.
    const kiss_fft_cpx& x = fft_->output[k];
    float power = 4.0f * (x.r * x.r + x.i * x.i);
    // Adding 1 keeps silence at log10(1) = 0 instead of minus infinity.
    logPower[k] = std::log10(power + 1.0f);
  }
  return bandValues(logPower);
}

std::array<float, 3> SpectrumMeter::bandValues(std::span<const float, 128> logPower) {
  std::array<float, 3> values{};
  for (int i = 0; i < kBandCount; ++i) {
    // The edges divided by 62.5 truncate to 0, 3, 5 and 8, so the bands average bins 1–3, 3–5 and
    // 5–8. Both ends count, and neighbours share bins 3 and 5.
    int lo = static_cast<int>(kBandEdges[static_cast<size_t>(i)] / 62.5f);
    int hi = static_cast<int>(kBandEdges[static_cast<size_t>(i) + 1] / 62.5f);
    int from = std::max(lo, 1), to = std::min(hi, 127);
    if (from >= to) continue;
    float sum = 0;
    for (int k = from; k <= to; ++k) sum += logPower[static_cast<size_t>(k)];
    float mean = sum / static_cast<float>(to - from + 1);
    // A mean of 0.3 maps to 0 and 2.0 to 1; 1.15 gives 0.5, which the power lifts to about 0.78.
    // Negative values are cut first, since pow would return NaN for them.
    float w = std::min((mean - 0.3f) / 1.7f, 1.0f);
    values[static_cast<size_t>(i)] = std::pow(std::max(w, 0.0f), 0.35f) * kWeights[static_cast<size_t>(i)];
  }
  return values;
}

void SpectrumMeter::smooth(std::array<float, 3>& stored, const std::array<float, 3>& fresh) {
  for (size_t i = 0; i < stored.size(); ++i) {
    // From 0 towards 1 the level goes 0.7, 0.91; from 1 towards 0 it goes 0.7, 0.49.
    float k = fresh[i] > stored[i] ? kAttack : kRelease;
    stored[i] = fresh[i] * k + stored[i] * (1 - k);
  }
}

}  // namespace sorvane::audio
