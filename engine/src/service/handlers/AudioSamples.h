#pragma once
// Request audio as the handlers use it: `audio_pcm_f32le` bytes are mono 16 kHz samples, 32-bit IEEE-754 floats,
// little-endian, 4 bytes each. Values are taken as they are (NaN and infinities pass).

#include <cstdint>
#include <optional>
#include <vector>

namespace parlet::handlers {

// The samples, or nothing when the byte count is not a multiple of 4. An empty buffer gives no samples.
std::optional<std::vector<float>> samples_from_f32le(const std::vector<std::uint8_t>& bytes);

}  // namespace parlet::handlers
