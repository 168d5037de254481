/*
 * Scans the remembered addresses for a matching view, and on a miss wraps the buffer in a new
 * tensor that replaces the least recently used entry.
 */
#include "engines/parakeet/model/TensorViewCache.h"

#include <algorithm>

namespace quillon::parakeet {

Expected<OrtValue*, ParakeetError> TensorViewCache::view(float* data, std::size_t count,
                                                         std::span<const int64_t> shape) {
  ++uses_;
  for (std::size_t n = 0; n < kCapacity; ++n) {
    // The mask wraps the scan: after a hit in slot 31 the next lookup starts at slot 0.
    const std::size_t i = (next_probe_ + n) & (kCapacity - 1);
    if (data_[i] != data) continue;
    Entry& e = entries_[i];
    if (e.value && e.count == count && std::ranges::equal(e.shape, shape)) {
      e.last_use = uses_;
      next_probe_ = (i + 1) & (kCapacity - 1);
      return e.value.get();
    }
  }

  const OrtMemoryInfo* memory = cpu_memory_info();
  if (memory == nullptr) return unexpected(ParakeetError::ort(ORT_FAIL, "no CPU memory description for tensors"));
  OrtValue* raw = nullptr;
  if (auto e = ort_check(ort_api().CreateTensorWithDataAsOrtValue(memory, data, count * sizeof(float), shape.data(),
                                                                  shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                                  &raw)))
    return unexpected(*e);
  // Unused slots have last_use 0 while uses_ is already at least 1, so empty slots fill before a
  // live view is dropped.
  std::size_t victim = 0;
  for (std::size_t i = 1; i < kCapacity; ++i)
    if (entries_[i].last_use < entries_[victim].last_use) victim = i;
  // Entries change only after the runtime accepted the tensor, so a refusal leaves the cached
  // views intact.
  data_[victim] = data;
  Entry& slot = entries_[victim];
  slot.count = count;
  slot.shape.assign(shape.begin(), shape.end());
  slot.value.reset(raw);
  slot.last_use = uses_;
  next_probe_ = (victim + 1) & (kCapacity - 1);
  return raw;
}

}  // namespace quillon::parakeet
