#pragma once
// Turns one buffer of interleaved device samples into mono float: each complete frame of all channels becomes the
// mean of its channels; a trailing incomplete frame is dropped. Runs on the audio I/O thread, so `out` is a
// scratch vector reused between calls (cleared, storage kept).

#include "audio/recorder/SampleFormat.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace parlet::audio::recorder {

template <class T>
inline float sample_to_float(T x);
template <>
inline float sample_to_float<int8_t>(int8_t x) { return float(x) / 128.0f; }
template <>
inline float sample_to_float<int16_t>(int16_t x) { return float(x) / 32768.0f; }
template <>
inline float sample_to_float<int32_t>(int32_t x) { return float(x) / 2147483648.0f; }
template <>
inline float sample_to_float<uint8_t>(uint8_t x) { return (float(x) - 128.0f) / 128.0f; }
template <>
inline float sample_to_float<float>(float x) { return x; }

template <class T>
void to_mono(const T* data, size_t samples, uint16_t channels, std::vector<float>& out) {
  out.clear();
  if (channels == 0) return;
  out.reserve(samples / channels);
  if (channels == 1) {
    for (size_t i = 0; i < samples; ++i) out.push_back(sample_to_float(data[i]));
    return;
  }
  for (size_t frame = 0; frame + channels <= samples; frame += channels) {
    float sum = -0.0f;
    for (uint16_t c = 0; c < channels; ++c) sum += sample_to_float(data[frame + c]);
    out.push_back(sum / float(channels));
  }
}

// Dispatches on the stream's format; false for a format capture does not accept.
inline bool to_mono(SampleFormat format, const void* data, size_t samples, uint16_t channels,
                    std::vector<float>& out) {
  switch (format) {
    case SampleFormat::I8: to_mono(static_cast<const int8_t*>(data), samples, channels, out); return true;
    case SampleFormat::I16: to_mono(static_cast<const int16_t*>(data), samples, channels, out); return true;
    case SampleFormat::I32: to_mono(static_cast<const int32_t*>(data), samples, channels, out); return true;
    case SampleFormat::U8: to_mono(static_cast<const uint8_t*>(data), samples, channels, out); return true;
    case SampleFormat::F32: to_mono(static_cast<const float*>(data), samples, channels, out); return true;
    default: return false;
  }
}

}  // namespace parlet::audio::recorder
