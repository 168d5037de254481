#pragma once
// Trimming of Unicode White_Space characters at the ends of UTF-8 text (the decoder and its validity rule:
// common/Utf8.h). Ill-formed sequences count as non-space.

#include <string_view>

namespace quillon::parakeet {

std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace quillon::parakeet
