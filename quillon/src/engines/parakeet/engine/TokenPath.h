#pragma once
// TokenPath: what a decoder produces for one encoder row before conversion to text: the emitted non-blank token
// ids and, for each, the encoder frame index at which it was emitted (same length).

#include <cstdint>
#include <vector>

namespace quillon::parakeet {

struct TokenPath {
  std::vector<uint32_t> tokens;
  std::vector<uint64_t> frames;
};

}  // namespace quillon::parakeet
