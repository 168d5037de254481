/*
 * Converts mono float audio to the engine's rate in fixed chunks. push() collects samples in
 * `pending_` and passes each full chunk to process(), which converts into `scratch_` and calls the
 * output handler; flush() sends the remainder, drains the converter and clears it for the next
 * recording. A null libsoxr handle marks a stream already at the right rate, for which blocks go
 * straight through and flush() and reset() do nothing.
 */
#include "audio/resampler/AudioResampler.h"

#include "common/SampleRate.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace parlet::audio::resampler {

std::unique_ptr<AudioResampler> AudioResampler::create(uint32_t input_rate, std::string* error) {
  if (input_rate == quillon::kSampleRate)
    return std::unique_ptr<AudioResampler>(new AudioResampler(input_rate, nullptr));
  if (input_rate == 0) {
    if (error) *error = "Failed to create resampler";
    return nullptr;
  }
  soxr_error_t err = nullptr;
  soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_t s = soxr_create(static_cast<double>(input_rate), quillon::kSampleRate, 1, &err, &io, &quality, &runtime);
  // Either sign of failure counts, and a handle that came with an error is still freed.
  if (s == nullptr || err != nullptr) {
    if (s) soxr_delete(s);
    if (error) *error = std::string("Failed to create resampler") + (err ? std::string(": ") + err : "");
    return nullptr;
  }
  return std::unique_ptr<AudioResampler>(new AudioResampler(input_rate, s));
}

AudioResampler::AudioResampler(uint32_t input_rate, ::soxr* soxr) : input_rate_(input_rate), soxr_(soxr) {
  if (soxr_) {
    pending_.reserve(kChunkSize);
    // One chunk's worth of output plus the filter's tail when draining.
    scratch_.resize(static_cast<size_t>(std::ceil(kChunkSize * double(quillon::kSampleRate) / input_rate_)) + 4096);
  }
}

AudioResampler::~AudioResampler() {
  if (soxr_) soxr_delete(soxr_);
}

void AudioResampler::process(std::span<const float> input, bool last, const Output& out) {
  // A chunk whose conversion fails is dropped; the stream goes on with the next one.
  size_t consumed = 0;
  size_t produced = 0;
  soxr_error_t err = soxr_process(soxr_, input.data(), input.size(), &consumed, scratch_.data(), scratch_.size(),
                                  &produced);
  // The span points into `scratch_`, which the next conversion overwrites, so the handler must use
  // or copy the samples before it returns.
  if (err == nullptr && produced > 0) out(std::span<const float>(scratch_.data(), produced));
  if (!last) return;
  // End of input: drain the delay line until libsoxr has nothing left.
  for (;;) {
    produced = 0;
    // A null input tells libsoxr that no more samples will come. After that it accepts new input
    // only once soxr_clear() has run, which flush() does.
    err = soxr_process(soxr_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &produced);
    if (err != nullptr || produced == 0) break;
    out(std::span<const float>(scratch_.data(), produced));
  }
}

void AudioResampler::push(std::span<const float> block, const Output& out) {
  if (passthrough()) {
    out(block);
    return;
  }
  while (!block.empty()) {
    // `pending_` is below 1024 here, so each round takes at least one sample. A first block of
    // 1500 samples converts 1024 and leaves 476 waiting.
    size_t take = std::min(block.size(), kChunkSize - pending_.size());
    pending_.insert(pending_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    block = block.subspan(take);
    if (pending_.size() == kChunkSize) {
      process(pending_, false, out);
      pending_.clear();
    }
  }
}

void AudioResampler::flush(const Output& out) {
  if (passthrough()) return;
  process(pending_, true, out);
  pending_.clear();
  soxr_clear(soxr_);
}

void AudioResampler::reset() {
  if (passthrough()) return;
  pending_.clear();
  soxr_clear(soxr_);
}

}  // namespace parlet::audio::resampler
