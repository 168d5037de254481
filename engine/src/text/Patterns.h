#pragma once
// The compiled regular expressions of the transcript clean-up.
//
// Compiled once per process on first use (thread-safe one-time initialisation), immutable afterwards.
// icu::RegexPattern is safe to share between threads; each caller makes its own RegexMatcher from it.
// Semantics: (?i) is Unicode case-insensitive, \b a Unicode word boundary (letters, marks, digits and connector
// punctuation are word characters), white space is the Unicode White_Space property.

#include <unicode/regex.h>

#include <array>
#include <string_view>

namespace parlet::text {

// English filler words in the order their patterns are applied.
inline constexpr std::array<std::string_view, 15> kFillerWords = {
    "uh", "um", "uhm", "umm", "uhh", "uhhh", "ah", "eh", "hmm", "hm", "mmm", "mm", "mh", "ha", "ehh"};

// One pattern per filler word: "(?i)\b<word>\b[,.]?" (the word matched whole, with one following comma or period).
const std::array<const icu::RegexPattern*, kFillerWords.size()>& filler_patterns();

// Two or more white-space characters in a row.
const icu::RegexPattern& multi_space_pattern();

}  // namespace parlet::text
