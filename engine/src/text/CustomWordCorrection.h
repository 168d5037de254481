#pragma once
// Custom-word correction: replaces words and groups of up to three words that spell or sound like one of the
// user's custom words by that word, as the user wrote it.
//
// At each position the widths 3, 2 and 1 are tried in that order; a window's candidate is its words without edge
// punctuation, lower-cased and concatenated ("Open AI" -> "openai"). A custom word (lower-cased, U+0020 removed)
// matches when Levenshtein distance / max byte length, times 0.3 when the Soundex codes agree, is below
// `threshold`; the lowest score wins, the earlier word on ties. Candidates of 0 or more than 50 bytes and words
// whose byte length differs by more than max(L / 4, 2) are not scored. The replacement keeps the window's leading
// and trailing punctuation and takes its case from the window's first word (all upper case -> upper-cased word,
// first character upper case -> first character upper-cased). Words come back joined by one blank.
//
// Never fails. Thread-safety: pure function.

#include <string>
#include <string_view>
#include <vector>

namespace parlet::text {

std::string correct_custom_words(std::string_view text, const std::vector<std::string>& custom_words,
                                 double threshold);

}  // namespace parlet::text
