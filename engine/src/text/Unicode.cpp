/*
 * Answers character questions and maps case, handling ASCII with plain comparisons and leaving the
 * rest to ICU. The property tests turn away negative values, the decoder's mark for ill-formed
 * input, before either path. Non-ASCII case mapping goes through one shared ICU case map.
 */
#include "text/Unicode.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>

#include <memory>

namespace parlet::text {

std::vector<int32_t> code_points(std::string_view text) {
  std::vector<int32_t> out;
  // The byte count is an upper bound, since each character takes at least one byte.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) out.push_back(next_code_point(text, pos));
  return out;
}

bool is_white_space(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return c == ' ' || (c >= 0x09 && c <= 0x0D);
  return u_isUWhiteSpace(c);
}

bool is_alphabetic(int32_t c) {
  if (c < 0) return false;
  // Setting bit 0x20 folds upper case onto lower case. The neighbours stay outside: '@' (0x40)
  // becomes 0x60, just below 'a', and '[' (0x5B) becomes 0x7B, just above 'z'.
  if (c < 0x80) return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
  return u_isUAlphabetic(c);
}

bool is_alphanumeric(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || (c >= '0' && c <= '9');
  if (u_isUAlphabetic(c)) return true;
  // Numbers that are not Alphabetic are caught by category: "½" is an Other_Number and so counts
  // as alphanumeric.
  const int8_t type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

bool is_upper_case(int32_t c) {
  if (c < 0) return false;
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  return u_isUUppercase(c);
}

namespace {

// Handles from ucasemap_open must be released with ucasemap_close, not with delete.
struct CaseMapCloser {
  void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

using CaseMapFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// UCaseMap is immutable once opened, so one per thread is not needed; one per call would cost a locale lookup.
const UCaseMap* root_case_map() {
  static const std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", 0, &status));
  }();
  return map.get();
}

std::string map_case(std::string_view text, CaseMapFunction function) {
  // The first guess leaves room for growth: 10 bytes of text get 10 + 5 + 8 = 23. On overflow ICU
  // reports the length it needs, and the second attempt uses exactly that. A result that fills the
  // buffer without a terminating NUL is only a warning to ICU, so it passes the failure check.
  std::string out(text.size() + text.size() / 2 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = function(root_case_map(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                    static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      out.assign(static_cast<size_t>(length), '\0');
      continue;
    }
    if (U_FAILURE(status)) break;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  // Only reachable when ICU cannot allocate; keeping the text unmapped beats losing it.
  return std::string(text);
}

}  // namespace

bool is_ascii(std::string_view text) {
  for (char ch : text)
    if (static_cast<unsigned char>(ch) >= 0x80) return false;
  return true;
}

std::string to_lower(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + ('a' - 'A'));
    return out;
  }
  return map_case(text, ucasemap_utf8ToLower);
}

std::string to_upper(std::string_view text) {
  if (is_ascii(text)) {
    std::string out(text);
    for (char& ch : out)
      if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - ('a' - 'A'));
    return out;
  }
  return map_case(text, ucasemap_utf8ToUpper);
}

std::string_view trim(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    // Decoding advances a copy, so that `begin` stays on the first character that is not white
    // space.
    size_t next = begin;
    if (!is_white_space(next_code_point(text, next))) break;
    begin = next;
  }
  // Forward decoding finds the end of the last character that is not white space.
  size_t end = begin;
  // For "a b " `end` moves to 1 and then to 3. Text of white space only leaves `end` equal to
  // `begin`, which gives an empty view.
  for (size_t pos = begin; pos < text.size();)
    if (!is_white_space(next_code_point(text, pos))) end = pos;
  return text.substr(begin, end - begin);
}

}  // namespace parlet::text
