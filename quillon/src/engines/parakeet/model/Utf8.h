#pragma once
// UTF-8 helpers over std::string_view: validity and trimming of Unicode White_Space characters.
// Inputs of the trim functions must be valid UTF-8 (invalid bytes are treated as non-space).

#include <string_view>

namespace quillon::parakeet {

bool is_valid_utf8(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace quillon::parakeet
