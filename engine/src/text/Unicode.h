#pragma once
// UTF-8 helpers over ICU's character properties, shared by the clean-up steps.
//
// All functions take and return UTF-8, read with the one decoder of common/Utf8.h. Ill-formed sequences are
// never rejected: each counts as one character that is neither white space, alphanumeric nor upper case, and
// case mappings leave it as it is.
// Thread-safety: pure functions, callable from any thread.

#include "common/Utf8.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace parlet::text {

// Decodes the code point at `pos` and advances `pos` past it; an ill-formed sequence gives a negative value.
using quillon::utf8::next_code_point;

std::vector<int32_t> code_points(std::string_view text);

bool is_white_space(int32_t c);   // Unicode White_Space property
bool is_alphabetic(int32_t c);    // Unicode Alphabetic property
bool is_alphanumeric(int32_t c);  // Alphabetic, or general category Nd, Nl or No
bool is_upper_case(int32_t c);    // Unicode Uppercase property

bool is_ascii(std::string_view text);  // every byte below 0x80

// Full (context-sensitive, root locale) case mappings: "ß" upper-cases to "SS", final sigma lower-cases to "ς".
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);

// Removes Unicode white space at both ends.
std::string_view trim(std::string_view text);

}  // namespace parlet::text
