#pragma once
// Pure helpers of segment transcription: where the buffer is cut, how segment texts are joined, and how model
// times (seconds within a segment) become milliseconds within the whole buffer. Thread-safety: pure functions.

#include "common/SampleRate.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace parlet {

// Segments shorter than this (0.3 s) are not decoded.
inline constexpr size_t kMinSegmentSamples = 4800;

struct SegmentSpan {
  size_t start = 0;  // index of the first sample in the whole buffer
  size_t end = 0;    // exclusive

  size_t size() const { return end - start; }
  bool operator==(const SegmentSpan&) const = default;
};

// Each boundary is the exclusive end of a segment. A boundary not beyond the previous cut or beyond the buffer is
// skipped; whatever follows the last cut is the last segment. No boundaries: one segment, the whole buffer.
// An empty buffer gives no segments.
std::vector<SegmentSpan> cut_segments(size_t sample_count, std::span<const uint64_t> boundaries);

// Appends `text` to `joined`, with one blank between them when neither side has white space at the joint
// ("hello" + "world" -> "hello world"; "a " + "b" -> "a b").
void append_segment_text(std::string& joined, std::string_view text);

// Milliseconds as an unsigned 32-bit value: truncates toward zero; negative values and NaN give 0, values beyond
// the range give the largest value.
uint32_t saturating_ms(float milliseconds);

// Start of a segment in milliseconds, computed in single precision as sample index / 16000 * 1000.
uint32_t segment_offset_ms(size_t start_sample);

// A model time (seconds from the segment's start) as milliseconds from the buffer's start.
uint32_t buffer_ms(float seconds, uint32_t offset_ms);

}  // namespace parlet
