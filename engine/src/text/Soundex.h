#pragma once
// The phonetic code used by custom-word correction: a Soundex variant over Unicode characters.
//
// The first character is kept as it is (any character); every further character becomes a digit (b f p v 1,
// c g j k q s x z 2, d t 3, l 4, m n 5, r 6, h w 9, anything else 0); the 9s are removed, runs of equal neighbours
// collapse (the first character never merges with the digit after it), the 0s are removed, and the result is cut
// or padded with '0' to four entries. "ashcroft" -> "a261", "pfister" -> "p123", "" -> "0000".
// Thread-safety: pure function.

#include <string>
#include <string_view>

namespace parlet::text {

// Four code points: the kept first character, then the digits '0'..'9'.
std::u32string soundex(std::string_view text);

}  // namespace parlet::text
