/*
 * Does the arithmetic and text joining around segment-wise transcription. Cutting yields adjacent
 * spans that cover the whole buffer, and time conversion clamps to the 32-bit range at each step,
 * so a bad model time cannot wrap around.
 */
#include "engine/SegmentPlan.h"

#include <cmath>
#include <limits>

#include "text/Unicode.h"

namespace parlet {

std::vector<SegmentSpan> cut_segments(size_t sample_count, std::span<const uint64_t> boundaries) {
  std::vector<SegmentSpan> segments;
  if (sample_count == 0) return segments;
  size_t cursor = 0;
  for (uint64_t boundary : boundaries) {
    // With 16000 samples and boundaries 4000, 4000 and 20000, only the first cuts, giving [0,
    // 4000) and [4000, 16000).
    if (cursor < boundary && boundary <= sample_count) {
      segments.push_back({cursor, static_cast<size_t>(boundary)});
      cursor = static_cast<size_t>(boundary);
    }
  }
  if (cursor < sample_count) segments.push_back({cursor, sample_count});
  return segments;
}

namespace {

bool ends_with_white_space(std::string_view text) {
  if (text.empty()) return false;
  // Walk back to the start of the last code point.
  size_t start = text.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  // next_code_point() gets its own position variable, starting at the last code point's first
  // byte.
  size_t pos = start;
  return text::is_white_space(text::next_code_point(text, pos));
}

bool starts_with_white_space(std::string_view text) {
  size_t pos = 0;
  return !text.empty() && text::is_white_space(text::next_code_point(text, pos));
}

}  // namespace

void append_segment_text(std::string& joined, std::string_view text) {
  if (text.empty()) return;
  if (!joined.empty() && !ends_with_white_space(joined) && !starts_with_white_space(text)) joined.push_back(' ');
  joined += text;
}

uint32_t saturating_ms(float milliseconds) {
  // These checks come before the cast because converting NaN or an out-of-range float to an
  // integer is undefined.
  if (std::isnan(milliseconds) || milliseconds <= 0.0f) return 0;
  // 4294967295 is not representable as a float; the nearest float above it is 2^32.
  if (milliseconds >= 4294967296.0f) return std::numeric_limits<uint32_t>::max();
  return static_cast<uint32_t>(milliseconds);
}

uint32_t segment_offset_ms(size_t start_sample) {
  return saturating_ms(static_cast<float>(start_sample) / static_cast<float>(quillon::kSampleRate) * 1000.0f);
}

uint32_t buffer_ms(float seconds, uint32_t offset_ms) {
  const uint32_t within = saturating_ms(seconds * 1000.0f);
  // Comparing with the remaining room avoids an overflowing sum: at offset 4294967000 the room is
  // 295, so 500 ms gives the maximum.
  const uint32_t room = std::numeric_limits<uint32_t>::max() - offset_ms;
  return within > room ? std::numeric_limits<uint32_t>::max() : within + offset_ms;
}

}  // namespace parlet
