#include "text/Words.h"

#include <gtest/gtest.h>

#include "text/Unicode.h"

namespace parlet::text {
namespace {

using Words = std::vector<std::string_view>;

TEST(SplitWords, SplitsAtAnyUnicodeWhiteSpaceAndDropsEmptyPieces) {
  EXPECT_EQ(split_words(""), Words{});
  EXPECT_EQ(split_words(" \t\n "), Words{});
  EXPECT_EQ(split_words("  hello   world "), (Words{"hello", "world"}));
  // U+00A0 no-break space, U+3000 ideographic space, U+0085 next line, U+000B vertical tab.
  EXPECT_EQ(split_words("a\u00A0b\u3000c\u0085d\ve"), (Words{"a", "b", "c", "d", "e"}));
  // U+200B zero width space is not White_Space: it stays inside the word.
  EXPECT_EQ(split_words("a\u200Bb"), (Words{"a\u200Bb"}));
}

struct PunctuationCase {
  std::string_view word;
  std::string_view leading;
  std::string_view trailing;
};

void PrintTo(const PunctuationCase& c, std::ostream* os) { *os << '"' << c.word << '"'; }

class SplitPunctuation : public testing::TestWithParam<PunctuationCase> {};

TEST_P(SplitPunctuation, SeparatesEdgesFromTheAlphanumericCore) {
  const PunctuationCase& c = GetParam();
  const EdgePunctuation parts = split_punctuation(c.word);
  EXPECT_EQ(parts.leading, c.leading);
  EXPECT_EQ(parts.trailing, c.trailing);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitPunctuation,
    testing::Values(PunctuationCase{"word", "", ""}, PunctuationCase{"(open", "(", ""},
                    PunctuationCase{"ai),", "", "),"}, PunctuationCase{"\"it's\"", "\"", "\""},
                    PunctuationCase{"--", "--", "--"},  // no alphanumeric: the whole word on both sides
                    PunctuationCase{"¿Qué?", "¿", "?"},
                    PunctuationCase{"(²)", "(", ")"},  // superscript two is a number (No)
                    PunctuationCase{"«日本»", "«", "»"}));

TEST(StripPunctuation, KeepsTheCoreOrNothing) {
  EXPECT_EQ(strip_punctuation("(open"), "open");
  EXPECT_EQ(strip_punctuation("a.b."), "a.b");
  EXPECT_EQ(strip_punctuation("?!"), "");
}

TEST(Unicode, FullCaseMappingsAndTrim) {
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(to_lower("ÀÉÎ İ"), "àéî i̇");
  EXPECT_EQ(to_lower("ΟΔΟΣ"), "οδος");  // final sigma
  EXPECT_EQ(trim("\u3000 a b\u00A0\n"), "a b");
  EXPECT_EQ(trim(" \t "), "");
}

}  // namespace
}  // namespace parlet::text
