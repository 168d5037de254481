#pragma once
// Word splitting for the transcript clean-up.
//
// A word is a maximal run of characters that are not Unicode white space. Views point into the caller's text and
// live as long as it does. Thread-safety: pure functions.

#include <string_view>
#include <vector>

namespace parlet::text {

std::vector<std::string_view> split_words(std::string_view text);

struct EdgePunctuation {
  std::string_view leading;   // from the word's start up to its first alphanumeric character
  std::string_view trailing;  // from just after its last alphanumeric character to the word's end
};

// A word without any alphanumeric character is all punctuation: both parts are then the whole word.
EdgePunctuation split_punctuation(std::string_view word);

// The word without its edge punctuation; empty when the word has no alphanumeric character.
std::string_view strip_punctuation(std::string_view word);

}  // namespace parlet::text
