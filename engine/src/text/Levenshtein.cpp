#include "text/Levenshtein.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "text/Unicode.h"

namespace parlet::text {

size_t levenshtein(std::string_view a, std::string_view b) {
  const std::vector<int32_t> from = code_points(a);
  const std::vector<int32_t> to = code_points(b);
  std::vector<size_t> row(to.size() + 1);
  std::iota(row.begin(), row.end(), size_t{0});
  for (size_t i = 0; i < from.size(); ++i) {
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

}  // namespace parlet::text
