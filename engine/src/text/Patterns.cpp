#include "text/Patterns.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace parlet::text {

namespace {

std::unique_ptr<icu::RegexPattern> compile(const std::string& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parse_error{};
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), parse_error, status));
  // The patterns are fixed texts of this file; a failure here is a programming error, not bad input.
  if (U_FAILURE(status) || !compiled) throw std::logic_error("clean-up pattern does not compile: " + pattern);
  return compiled;
}

// Escapes every character ICU gives a meaning to; the filler words are plain letters, but the escaping keeps the
// list safe to edit.
std::string escape(std::string_view word) {
  std::string out;
  for (char ch : word) {
    if (std::string_view("\\^$.|?*+()[]{}-#&~").find(ch) != std::string_view::npos) out.push_back('\\');
    out.push_back(ch);
  }
  return out;
}

}  // namespace

const std::array<const icu::RegexPattern*, kFillerWords.size()>& filler_patterns() {
  static const auto patterns = [] {
    std::array<std::unique_ptr<icu::RegexPattern>, kFillerWords.size()> owned;
    for (size_t i = 0; i < kFillerWords.size(); ++i)
      owned[i] = compile("(?i)\\b" + escape(kFillerWords[i]) + "\\b[,.]?");
    return owned;
  }();
  static const auto views = [] {
    std::array<const icu::RegexPattern*, kFillerWords.size()> out{};
    for (size_t i = 0; i < kFillerWords.size(); ++i) out[i] = patterns[i].get();
    return out;
  }();
  return views;
}

const icu::RegexPattern& multi_space_pattern() {
  // Runs of two or more White_Space characters (U+000B, U+0085, U+00A0 and U+2028 included). ICU's \s is the same
  // set; the property is spelled out so the pattern does not depend on how a regex flavour reads \s.
  static const std::unique_ptr<icu::RegexPattern> pattern = compile("\\p{White_Space}{2,}");
  return *pattern;
}

}  // namespace parlet::text
