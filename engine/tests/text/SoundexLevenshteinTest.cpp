/*
 * Checks the two measures of likeness between words, soundex by sound and levenshtein by spelling,
 * each with its own table and parameterised test. Both tables include empty and non-ASCII text,
 * which pins down that the functions work on characters and not bytes.
 */
#include <gtest/gtest.h>

#include "text/Levenshtein.h"
#include "text/Soundex.h"

namespace parlet::text {
namespace {

struct SoundexCase {
  std::string_view text;
  // UTF-32, so that a kept first character such as é takes one position and the code stays four
  // long.
  std::u32string_view code;
};

void PrintTo(const SoundexCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class SoundexCode : public testing::TestWithParam<SoundexCase> {};

TEST_P(SoundexCode, MatchesTheVariantRules) { EXPECT_EQ(soundex(GetParam().text), GetParam().code); }

// In "kubernetes" the k is kept, b, r and n give 1, 6 and 5, and the rest is cut off. Short codes
// are filled with zeros, and in "9bb" the equal neighbours merge into a single 1.
INSTANTIATE_TEST_SUITE_P(
    Cases, SoundexCode,
    testing::Values(SoundexCase{"openai", U"o150"}, SoundexCase{"opnai", U"o150"},
                    SoundexCase{"robert", U"r163"}, SoundexCase{"rupert", U"r163"},
                    SoundexCase{"ashcroft", U"a261"},   // h removed before equal neighbours merge
                    SoundexCase{"pfister", U"p123"},    // first letter never merges with the next digit
                    SoundexCase{"kubernetes", U"k165"}, SoundexCase{"cubernetes", U"c165"},
                    SoundexCase{"tymczak", U"t522"},    // vowels separate equal digits: z, a, k -> 2, 2
                    SoundexCase{"a", U"a000"}, SoundexCase{"", U"0000"},
                    SoundexCase{"éclair", U"é246"},     // a non-ASCII first character is kept
                    SoundexCase{"9bb", U"9100"}));

struct DistanceCase {
  std::string_view a;
  std::string_view b;
  size_t distance;
};

void PrintTo(const DistanceCase& c, std::ostream* os) { *os << c.a << "/" << c.b; }

class LevenshteinDistance : public testing::TestWithParam<DistanceCase> {};

TEST_P(LevenshteinDistance, CountsCharacterEdits) {
  EXPECT_EQ(levenshtein(GetParam().a, GetParam().b), GetParam().distance);
  // The distance must not depend on argument order, so each row is checked both ways.
  EXPECT_EQ(levenshtein(GetParam().b, GetParam().a), GetParam().distance);
}

// Against an empty string the distance is the other's length. "rupert" and "robert" differ in two
// substitutions, u to o and p to b.
INSTANTIATE_TEST_SUITE_P(Cases, LevenshteinDistance,
                         testing::Values(DistanceCase{"", "", 0}, DistanceCase{"", "abc", 3},
                                         DistanceCase{"kitten", "sitting", 3},
                                         DistanceCase{"kuberneddies", "kubernetes", 3},
                                         DistanceCase{"rupert", "robert", 2},
                                         DistanceCase{"coopernetties", "kubernetes", 6},
                                         // Characters, not bytes: é and ü are two bytes each.
                                         DistanceCase{"café", "cafe", 1}, DistanceCase{"über", "uber", 1}));

}  // namespace
}  // namespace parlet::text
