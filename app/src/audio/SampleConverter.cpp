/*
 * Feeds each batch through one long-lived soxr resampler, so that consecutive batches join without
 * a seam. convert makes the resampler on first use and again when the rate changes, which discards
 * the filter state of the old rate. Output is sized generously beforehand and cut to what soxr
 * reports.
 */
#include "src/audio/SampleConverter.h"

#include <soxr.h>

#include <cmath>

namespace sorvane::audio {

// Owns the soxr handle, so resetting the pointer frees it; being defined here keeps soxr out of
// the header.
struct SampleConverter::Resampler {
  soxr_t handle = nullptr;
  ~Resampler() {
    if (handle) soxr_delete(handle);
  }
};

SampleConverter::SampleConverter() = default;
SampleConverter::~SampleConverter() = default;

quillon::Expected<std::vector<float>, QString> SampleConverter::convert(std::span<const float> samples,
                                                                       double sampleRate) {
  // Written as a negation so that NaN is refused along with zero and negative rates.
  if (!(sampleRate > 0)) return quillon::unexpected(QStringLiteral("invalid input rate"));
  if (!resampler_ || inputRate_ != sampleRate) {
    // Both are cleared before the new attempt, so after a failed creation the next call tries
    // again.
    resampler_.reset();
    inputRate_ = 0;
    soxr_error_t error = nullptr;
    soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    soxr_t handle = soxr_create(sampleRate, kTargetRate, 1, &error, &io, &quality, nullptr);
    if (error || !handle) {
      if (handle) soxr_delete(handle);
      return quillon::unexpected(QString::fromUtf8(error ? error : "soxr_create failed"));
    }
    resampler_ = std::make_unique<Resampler>();
    resampler_->handle = handle;
    inputRate_ = sampleRate;
    ++made_;
  }
  // Room for the exact ratio plus what the filter may still hold, so the whole batch is always consumed and no
  // output piles up inside the resampler from batch to batch.
  size_t capacity = static_cast<size_t>(std::ceil(static_cast<double>(samples.size()) * kTargetRate / sampleRate)) + 64;
  // For example, 480 samples at 48000 Hz need 160 places, plus 64 spare, so 224.
  std::vector<float> out(capacity);
  size_t done = 0, produced = 0;
  soxr_error_t error = soxr_process(resampler_->handle, samples.data(), samples.size(), &done, out.data(), capacity,
                                    &produced);
  if (error) return quillon::unexpected(QString::fromUtf8(error));
  out.resize(produced);
  return out;
}

}  // namespace sorvane::audio
