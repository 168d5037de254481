#include "engines/parakeet/model/TensorViewCache.h"

#include <algorithm>

namespace quillon::parakeet {

Expected<OrtValue*, ParakeetError> TensorViewCache::view(float* data, std::size_t count,
                                                         std::span<const int64_t> shape) {
  ++uses_;
  Entry* victim = &entries_[0];
  for (Entry& e : entries_) {
    if (e.value && e.data == data && e.count == count && std::ranges::equal(e.shape, shape)) {
      e.last_use = uses_;
      return e.value.get();
    }
    if (e.last_use < victim->last_use) victim = &e;
  }

  const OrtMemoryInfo* memory = cpu_memory_info();
  if (memory == nullptr) return unexpected(ParakeetError::ort(ORT_FAIL, "no CPU memory description for tensors"));
  OrtValue* raw = nullptr;
  if (auto e = ort_check(ort_api().CreateTensorWithDataAsOrtValue(memory, data, count * sizeof(float), shape.data(),
                                                                  shape.size(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT,
                                                                  &raw)))
    return unexpected(*e);
  victim->data = data;
  victim->count = count;
  victim->shape.assign(shape.begin(), shape.end());
  victim->value.reset(raw);
  victim->last_use = uses_;
  return raw;
}

void TensorViewCache::clear() {
  for (Entry& e : entries_) e = Entry{};
}

}  // namespace quillon::parakeet
