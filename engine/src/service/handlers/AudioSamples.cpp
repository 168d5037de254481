/*
 * Turns a byte buffer into float samples, with one block copy on little-endian hosts and byte by
 * byte elsewhere, so the values match on both.
 */
#include "service/handlers/AudioSamples.h"

#include <bit>
#include <cstring>

namespace parlet::handlers {

std::optional<std::vector<float>> samples_from_f32le(const std::vector<std::uint8_t>& bytes) {
  if (bytes.size() % 4 != 0) return std::nullopt;
  std::vector<float> samples(bytes.size() / 4);
  if constexpr (std::endian::native == std::endian::little) {
    if (!bytes.empty()) std::memcpy(samples.data(), bytes.data(), bytes.size());
  } else {
    for (std::size_t i = 0; i < samples.size(); ++i) {
      // Bytes 00 00 80 3F form the word 0x3F800000, which is 1.0f.
      std::uint32_t word = std::uint32_t(bytes[4 * i]) | std::uint32_t(bytes[4 * i + 1]) << 8 |
                           std::uint32_t(bytes[4 * i + 2]) << 16 | std::uint32_t(bytes[4 * i + 3]) << 24;
      samples[i] = std::bit_cast<float>(word);
    }
  }
  return samples;
}

}  // namespace parlet::handlers
