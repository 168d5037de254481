#pragma once
// NdArray<T>: an owned, dense, row-major n-dimensional array (shape + flat data), the form in which network
// inputs and outputs cross the library's seams.
//
// Invariant kept by the library: data.size() equals the product of shape (1 for rank 0). Callers that build
// arrays themselves keep it too; element_count() computes the product from the shape.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quillon::parakeet {

template <class T>
struct NdArray {
  std::vector<int64_t> shape;
  std::vector<T> data;

  std::size_t rank() const { return shape.size(); }
  std::size_t element_count() const {
    std::size_t n = 1;
    for (int64_t d : shape) n *= static_cast<std::size_t>(d < 0 ? 0 : d);
    return n;
  }
};

// The same form over memory somebody else owns (a segment's audio, handed to the preprocessor without a copy).
// Valid while that memory and the shape's storage are.
template <class T>
struct NdView {
  std::span<const int64_t> shape;
  std::span<const T> data;

  NdView() = default;
  NdView(std::span<const int64_t> s, std::span<const T> d) : shape(s), data(d) {}
  NdView(const NdArray<T>& array) : shape(array.shape), data(array.data) {}  // NOLINT: implicit by design
};

using FloatArray = NdArray<float>;
using Int64Array = NdArray<int64_t>;
using FloatView = NdView<float>;

// "[1, 2, 3]"
inline std::string format_shape(std::span<const int64_t> shape) {
  std::string s = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i) s += ", ";
    s += std::to_string(shape[i]);
  }
  s += "]";
  return s;
}

}  // namespace quillon::parakeet
