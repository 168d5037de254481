/*
 * Splits text into words and finds the smallest word edit count between two lists, comparing words
 * exactly, so case and punctuation matter.
 */
#include "WordErrorRate.h"

#include <algorithm>
#include <numeric>

namespace sorvane::speechtest {

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    // Trailing white space leaves i equal to start, so no empty word is added.
    if (i > start) words.emplace_back(text.substr(start, i - start));
  }
  return words;
}

std::size_t word_errors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis) {
  // One row of the Levenshtein table at a time.
  std::vector<std::size_t> prev(hypothesis.size() + 1), cur(hypothesis.size() + 1);
  // Against an empty reference, the first j hypothesis words cost j deletions.
  std::iota(prev.begin(), prev.end(), std::size_t{0});
  for (std::size_t i = 1; i <= reference.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= hypothesis.size(); ++j) {
      std::size_t substitute = prev[j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1);
      // For "a b" against "a c", the last cell is min(2, 2, 0 + 1) = 1.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, substitute});
    }
    std::swap(prev, cur);
  }
  // The swap leaves the finished row in prev; with an empty reference it is still the initial row.
  return prev[hypothesis.size()];
}

}  // namespace sorvane::speechtest
