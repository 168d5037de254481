#pragma once
// The post-processing of a joined transcript, in this fixed order:
//   1. custom-word correction (only when `custom_words` is not empty; see CustomWordCorrection.h),
//   2. filler removal: every filler word of Patterns.h, matched whole and case-insensitively, with one directly
//      following comma or period ("Um, so" -> " so"),
//   3. stutter collapse: three or more equal (lower-cased) words in a row that are at most 2 bytes long and all
//      letters keep only their first ("I I I" -> "I"; "to to" and "the the the" stay); words rejoined by one blank,
//   4. runs of white space become one blank,
//   5. white space trimmed at both ends.
//
// Never fails; empty or filler-only input gives "". Thread-safety: callable from any number of threads at once
// (the compiled patterns are shared read-only).

#include <string>
#include <string_view>
#include <vector>

namespace parlet::text {

std::string clean_transcript(std::string_view text, const std::vector<std::string>& custom_words,
                             double word_correction_threshold);

// Step 3 on its own.
std::string collapse_stutters(std::string_view text);

}  // namespace parlet::text
