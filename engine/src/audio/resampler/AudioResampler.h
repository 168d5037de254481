#pragma once
// Brings the engine's own microphone capture to 16 kHz mono.
//
// Input: mono 32-bit float blocks at the opened stream's rate, of any length. Output: 16 kHz mono float blocks,
// handed in order to an output handler that must treat consecutive blocks as one continuous stream.
// At exactly 16000 Hz blocks pass through untouched. Otherwise input is gathered into chunks of 1024 frames and
// each completed chunk goes through libsoxr (high quality, one channel); the resampler keeps part of each chunk
// internally, so a push may hand on fewer samples than the rate ratio suggests, or none.
//
// flush() ends a recording: the pending partial chunk is converted and the resampler's internal delay line is
// drained, so the end of a recording is not lost; afterwards the resampler starts from silence again, so nothing
// of one recording leaks into the next. reset() discards everything without output.
//
// Not thread-safe: owned and used by one capture thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

struct soxr;  // libsoxr's handle

namespace parlet::audio::resampler {

class AudioResampler {
 public:
  using Output = std::function<void(std::span<const float> samples16k)>;

  static constexpr size_t kChunkSize = 1024;

  // Fails with "Failed to create resampler" for a rate of 0 (or when libsoxr refuses the rate).
  static std::unique_ptr<AudioResampler> create(uint32_t input_rate, std::string* error);

  ~AudioResampler();
  AudioResampler(const AudioResampler&) = delete;
  AudioResampler& operator=(const AudioResampler&) = delete;

  void push(std::span<const float> block, const Output& out);
  void flush(const Output& out);
  void reset();

  bool passthrough() const { return soxr_ == nullptr; }
  uint32_t input_rate() const { return input_rate_; }
  size_t pending() const { return pending_.size(); }

 private:
  AudioResampler(uint32_t input_rate, ::soxr* soxr);
  void process(std::span<const float> input, bool last, const Output& out);

  uint32_t input_rate_;
  ::soxr* soxr_;
  std::vector<float> pending_;
  std::vector<float> scratch_;
};

}  // namespace parlet::audio::resampler
