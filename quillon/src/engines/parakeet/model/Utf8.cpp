#include "engines/parakeet/model/Utf8.h"

#include "common/Utf8.h"

#include <unicode/uchar.h>

namespace quillon::parakeet {
namespace {

bool is_space(int32_t c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
  // Forward decoding finds the end of the last character that is not white space.
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();)
    if (!is_space(utf8::next_code_point(text, pos))) end = pos;
  return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_white_space_end(text);
  std::size_t start = 0;
  for (std::size_t pos = 0; pos < text.size(); start = pos)
    if (!is_space(utf8::next_code_point(text, pos))) break;
  return text.substr(start);
}

}  // namespace quillon::parakeet
