// The direct clean-up of ASCII text must give exactly what the Unicode regular expression gives.
#include "engines/parakeet/engine/DecodeTokens.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace quillon::parakeet {
namespace {

// White space inside and outside the pattern's \s (the ASCII separators 0x1C-0x1F are not in it), word
// characters of each kind, punctuation, and NUL.
const std::string kAlphabet{" \t\n\v\f\ra Z5_.'-\x1c\x1f\0", 16};

TEST(CleanUpAscii, EveryShortStringMatchesTheUnicodeExpression) {
  std::string s;
  const auto visit = [&](auto&& self, std::size_t length) -> void {
    EXPECT_EQ(clean_token_text(s), clean_token_text_unicode(s)) << ::testing::PrintToString(s);
    if (length == 4) return;
    for (char c : kAlphabet) {
      s.push_back(c);
      self(self, length + 1);
      s.pop_back();
    }
  };
  visit(visit, 0);
}

TEST(CleanUpAscii, EveryPairOfAsciiCharactersMatchesTheUnicodeExpression) {
  for (int a = 0; a < 128; ++a)
    for (int b = 0; b < 128; ++b)
      for (const std::string& s : {std::string{static_cast<char>(a), static_cast<char>(b)},
                                   std::string{'x', static_cast<char>(a), static_cast<char>(b)}})
        ASSERT_EQ(clean_token_text(s), clean_token_text_unicode(s)) << ::testing::PrintToString(s);
}

TEST(CleanUpAscii, LongerRandomStringsMatchTheUnicodeExpression) {
  std::mt19937 random(17);
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1), length(5, 60);
  for (int i = 0; i < 2000; ++i) {
    std::string s(length(random), ' ');
    for (char& c : s) c = kAlphabet[pick(random)];
    EXPECT_EQ(clean_token_text(s), clean_token_text_unicode(s)) << ::testing::PrintToString(s);
  }
}

TEST(CleanUpAscii, TextBeyondAsciiStillFollowsTheUnicodeClasses) {
  struct Case {
    const char* input;
    const char* expected;
  };
  const Case cases[] = {
      {" caf\xC3\xA9 ok", "caf\xC3\xA9 ok"},
      {"a \xC3\xA9t\xC3\xA9", "a \xC3\xA9t\xC3\xA9"},      // a letter beyond ASCII is a word character
      {"a\xC2\xA0" "b", "a b"},                              // no-break space is white space
      {"a \xE2\x80\x94 b", "a\xE2\x80\x94 b"},              // an em dash is not a word character
  };
  for (const auto& c : cases) EXPECT_EQ(clean_token_text(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace quillon::parakeet
