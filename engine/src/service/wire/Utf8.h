#pragma once
// UTF-8 validity as the peer's protobuf runtime defines it: shortest forms only, no UTF-16 surrogates, nothing
// above U+10FFFF. Pure function.

#include <string_view>

namespace parlet::wire {

bool is_valid_utf8(std::string_view text);

}  // namespace parlet::wire
