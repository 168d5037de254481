#include "text/Soundex.h"

#include <vector>

#include "text/Unicode.h"

namespace parlet::text {

namespace {

int soundex_digit(int32_t c) {
  switch (c) {
    case 'b': case 'f': case 'p': case 'v':
      return 1;
    case 'c': case 'g': case 'j': case 'k': case 'q': case 's': case 'x': case 'z':
      return 2;
    case 'd': case 't':
      return 3;
    case 'l':
      return 4;
    case 'm': case 'n':
      return 5;
    case 'r':
      return 6;
    case 'h': case 'w':
      return 9;
    default:
      return 0;
  }
}

}  // namespace

std::u32string soundex(std::string_view text) {
  std::u32string code;
  size_t pos = 0;
  if (pos < text.size()) {
    const int32_t first = next_code_point(text, pos);
    code.push_back(first < 0 ? U'\uFFFD' : static_cast<char32_t>(first));
  }
  // Digits after the first character, 9s dropped, equal neighbours collapsed; the first character is never a
  // neighbour of a digit, so the run tracking starts empty.
  int previous = -1;
  while (pos < text.size() && code.size() < 4) {
    const int digit = soundex_digit(next_code_point(text, pos));
    if (digit == 9 || digit == previous) continue;
    previous = digit;
    if (digit != 0) code.push_back(static_cast<char32_t>(U'0' + digit));
  }
  while (code.size() < 4) code.push_back(U'0');
  return code;
}

}  // namespace parlet::text
