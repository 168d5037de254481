#pragma once
// Three level bands for the voice bar from 16 kHz audio: one 256-point spectrum of the newest samples per chunk
// (Hann window, real FFT), log power averaged over 50–200, 200–350 and 350–500 Hz, mapped to 0…1 and weighted
// towards the middle band.
//
//   SpectrumMeter meter;
//   if (auto bands = meter.add(chunk)) smooth(*bands);   // nothing until 256 samples have come
//
// Thread-safety: one thread at a time.

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace sorvane::audio {

class SpectrumMeter {
 public:
  static constexpr int kFftSize = 256;
  static constexpr int kBandCount = 3;
  static constexpr std::array<float, 4> kBandEdges{50, 200, 350, 500};
  // exp(-1 / (2 * 1.2^2)) in single precision, for the outer bands.
  static constexpr float kOuterWeight = 0.7066483f;
  static constexpr std::array<float, 3> kWeights{kOuterWeight, 1.0f, kOuterWeight};
  static constexpr float kAttack = 0.7f;
  static constexpr float kRelease = 0.3f;

  SpectrumMeter();
  ~SpectrumMeter();
  SpectrumMeter(const SpectrumMeter&) = delete;
  SpectrumMeter& operator=(const SpectrumMeter&) = delete;

  // Adds a chunk; when 256 samples are there, measures the newest 256 and keeps the newest 128 for later.
  std::optional<std::array<float, 3>> add(std::span<const float> chunk);
  // Forgets the waiting samples.
  void reset();

  // The band values of one log-power spectrum (index k = bin k of 62.5 Hz, 0…127).
  static std::array<float, 3> bandValues(std::span<const float, 128> logPower);
  // Moves stored band levels towards new values: quickly when rising, slowly when falling.
  static void smooth(std::array<float, 3>& stored, const std::array<float, 3>& fresh);

 private:
  struct Fft;
  std::unique_ptr<Fft> fft_;
  std::vector<float> buffer_;
  std::array<float, kFftSize> window_;
};

}  // namespace sorvane::audio
