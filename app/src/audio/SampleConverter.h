#pragma once
// Streaming conversion of mono float audio at a device rate to 16 kHz mono float (soxr, high quality). The
// resampler and its filter state are kept from batch to batch while the input rate stays the same, and made
// anew when a batch comes at another rate.
// Thread-safety: one thread at a time.

#include <QString>

#include "common/Expected.h"

#include <memory>
#include <span>
#include <vector>

namespace sorvane::audio {

class SampleConverter {
 public:
  static constexpr double kTargetRate = 16000;

  SampleConverter();
  ~SampleConverter();
  SampleConverter(const SampleConverter&) = delete;
  SampleConverter& operator=(const SampleConverter&) = delete;

  // Consumes the whole batch; the result may be a few samples shorter or longer than the exact ratio while the
  // filter fills. An empty result is possible. Errors carry soxr's message.
  quillon::Expected<std::vector<float>, QString> convert(std::span<const float> samples, double sampleRate);

  // The input rate of the current resampler; 0 before the first batch.
  double inputRate() const { return inputRate_; }
  // How many resamplers were made so far.
  int resamplersMade() const { return made_; }

 private:
  struct Resampler;
  std::unique_ptr<Resampler> resampler_;
  double inputRate_ = 0;
  int made_ = 0;
};

}  // namespace sorvane::audio
