#pragma once
// Word error counting for the speech-model tests: edit distance over words (substitutions, insertions and
// deletions each count one), the usual measure of a recogniser's accuracy.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane::speechtest {

// Splits at ASCII white space; empty words never appear.
std::vector<std::string> split_words(std::string_view text);

// Minimum number of word substitutions, insertions and deletions that turn `hypothesis` into `reference`.
std::size_t word_errors(const std::vector<std::string>& reference, const std::vector<std::string>& hypothesis);

}  // namespace sorvane::speechtest
