#pragma once
// Edit distance between two UTF-8 texts, counted in Unicode characters (insertion, deletion and substitution
// each cost 1). Runs in O(len(a) * len(b)) time with one row of len(b) + 1 entries; callers bound the lengths.
// Thread-safety: pure function.

#include <cstddef>
#include <string_view>

namespace parlet::text {

size_t levenshtein(std::string_view a, std::string_view b);

}  // namespace parlet::text
