/*
 * Measures edit distance by dynamic programming over a single row that is updated in place. Pure
 * ASCII pairs are compared byte by byte, other pairs are decoded to code points first.
 */
#include "text/Levenshtein.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <span>
#include <vector>

#include "text/Unicode.h"

namespace parlet::text {

namespace {

// Words up to this many characters are measured without touching the heap.
constexpr size_t kInline = 64;

template <typename Char>
size_t distance(std::span<const Char> from, std::span<const Char> to) {
  std::array<size_t, kInline + 1> inline_row;
  std::vector<size_t> heap_row;
  std::span<size_t> row;
  if (to.size() < inline_row.size()) {
    row = std::span<size_t>(inline_row.data(), to.size() + 1);
  } else {
    heap_row.resize(to.size() + 1);
    row = heap_row;
  }
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 0; i < from.size(); ++i) {
    // Before step i, row[j] is the distance from the first i characters of `from` to the first j
    // of `to`. Overwriting row[j + 1] would lose the value the next substitution needs, so
    // `diagonal` saves it first. "cat" to "cut" ends with 1.
    size_t diagonal = row[0];
    row[0] = i + 1;
    for (size_t j = 0; j < to.size(); ++j) {
      const size_t substitution = diagonal + (from[i] == to[j] ? 0 : 1);
      diagonal = row[j + 1];
      row[j + 1] = std::min({substitution, row[j] + 1, diagonal + 1});
    }
  }
  return row.back();
}

}  // namespace

size_t levenshtein(std::string_view a, std::string_view b) {
  // Plain ASCII (the usual case) is one character per byte.
  if (is_ascii(a) && is_ascii(b))
    return distance<char>(std::span<const char>(a.data(), a.size()), std::span<const char>(b.data(), b.size()));
  const std::vector<int32_t> from = code_points(a);
  const std::vector<int32_t> to = code_points(b);
  return distance<int32_t>(from, to);
}

}  // namespace parlet::text
