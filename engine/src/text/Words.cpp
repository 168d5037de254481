/*
 * Cuts text into words at white space and separates a word's edge punctuation from its
 * alphanumeric core. Splitting and stripping share one core search, so they agree on where the
 * edges are.
 */
#include "text/Words.h"

#include "text/Unicode.h"

namespace parlet::text {

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  size_t word_start = std::string_view::npos;
  while (pos < text.size()) {
    // The decoder advances `pos`, so the character's start is saved to end a word before the white
    // space.
    const size_t here = pos;
    const bool space = is_white_space(next_code_point(text, pos));
    if (space && word_start != std::string_view::npos) {
      words.push_back(text.substr(word_start, here - word_start));
      word_start = std::string_view::npos;
    } else if (!space && word_start == std::string_view::npos) {
      word_start = here;
    }
  }
  if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
  return words;
}

namespace {

// Byte range [first, last_end) of the alphanumeric core; first == npos when there is none.
std::pair<size_t, size_t> alphanumeric_core(std::string_view word) {
  size_t first = std::string_view::npos;
  size_t last_end = 0;
  size_t pos = 0;
  while (pos < word.size()) {
    const size_t here = pos;
    if (is_alphanumeric(next_code_point(word, pos))) {
      // `first` is set once while `last_end` keeps moving, so inner punctuation stays in the core:
      // "(don't)," gives [1, 6).
      if (first == std::string_view::npos) first = here;
      last_end = pos;
    }
  }
  return {first, last_end};
}

}  // namespace

EdgePunctuation split_punctuation(std::string_view word) {
  const auto [first, last_end] = alphanumeric_core(word);
  // correct_custom_words relies on this when a punctuation-only word opens or closes a wider
  // window.
  if (first == std::string_view::npos) return {word, word};
  return {word.substr(0, first), word.substr(last_end)};
}

std::string_view strip_punctuation(std::string_view word) {
  const auto [first, last_end] = alphanumeric_core(word);
  if (first == std::string_view::npos) return {};
  return word.substr(first, last_end - first);
}

}  // namespace parlet::text
