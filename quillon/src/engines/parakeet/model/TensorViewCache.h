#pragma once
// TensorViewCache: ONNX Runtime tensors over FLOAT buffers the caller owns, kept for reuse.
//
// Decoder steps feed and receive the same few buffers over and over (the greedy decoder swaps two state buffers;
// the logits buffer lives as long as the caller's DecoderStep), and wrapping a buffer costs the runtime several
// heap allocations. The cache keeps the views of the kCapacity most recently used distinct buffers and finds
// them by address, element count and shape.
//
// A view neither owns nor reads its memory until it is passed to a run. A kept view whose buffer has since been
// freed is therefore harmless: it is only handed out again for a live buffer with the same address, size and
// shape, which it describes exactly.
//
// Thread-safety: none; a model owns one and uses it under its one-operation-at-a-time contract.

#include "engines/parakeet/model/OrtApi.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quillon::parakeet {

class TensorViewCache {
 public:
  static constexpr std::size_t kCapacity = 32;

  // A FLOAT tensor over `count` floats at `data`, shaped `shape` (precondition: count is the product of shape).
  // The runtime may read or write it through the view. The pointer stays valid while fewer than kCapacity other
  // distinct buffers are looked up (least recently used views are dropped first) and the cache lives.
  // Errors: Ort when the runtime refuses the tensor.
  Expected<OrtValue*, ParakeetError> view(float* data, std::size_t count, std::span<const int64_t> shape);

 private:
  struct Entry {
    std::size_t count = 0;
    std::vector<int64_t> shape;
    ValuePtr value;
    uint64_t last_use = 0;  // 0: never used
  };
  // Addresses apart from the rest, so a lookup scans one small array and only compares size and shape for the
  // entry whose address matches.
  std::array<const float*, kCapacity> data_{};
  static_assert((kCapacity & (kCapacity - 1)) == 0, "the scan wraps with a mask");
  // Decoder steps look their buffers up in a repeating order, so the scan starts after the last hit.
  std::size_t next_probe_ = 0;
  std::array<Entry, kCapacity> entries_;
  uint64_t uses_ = 0;
};

}  // namespace quillon::parakeet
