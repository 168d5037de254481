/*
 * Runs correct_custom_words over a table of inputs, custom-word lists and thresholds, and compares
 * the whole returned text. A single parameterised test body serves every row, so a new rule needs
 * only a new row. The rows cover how windows of neighbouring words are matched, how competing
 * words are ranked, and what happens to case, punctuation and white space.
 */
#include "text/CustomWordCorrection.h"

#include <gtest/gtest.h>

namespace parlet::text {
namespace {

struct CorrectionCase {
  // Becomes part of the GoogleTest test name, so it must be unique and hold only letters, digits
  // or underscores.
  std::string_view name;
  std::string_view input;
  std::vector<std::string> words;
  // Scores are better when lower; 0 switches correction off even for a match that differs only in
  // case.
  double threshold;
  std::string_view expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CorrectionCase.
void PrintTo(const CorrectionCase& c, std::ostream* os) { *os << c.name; }

class Correction : public testing::TestWithParam<CorrectionCase> {};

TEST_P(Correction, ReplacesSimilarWindows) {
  const CorrectionCase& c = GetParam();
  EXPECT_EQ(correct_custom_words(c.input, c.words, c.threshold), c.expected);
}

// At 0.18, "cubernetes" passes on one edit in ten characters. "kuberneddies" needs three in
// twelve, 0.25, and passes because it shares the Soundex code k165 with "kubernetes". Likewise
// "colour" prefers "Colr" to the closer spelling "Colours", as only "Colr" has its code c460. A
// length difference of 2 on "abcdefgh" is still scored, while 3 is skipped even at threshold 1.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Correction,
    testing::Values(
        CorrectionCase{"TwoWordWindow", "we use open ai daily", {"OpenAI"}, 0.18, "we use OpenAI daily"},
        CorrectionCase{"FirstCharUpperKeepsTrailing", "Open AI!", {"OpenAI"}, 0.18, "OpenAI!"},
        CorrectionCase{"AllUpper", "OPEN AI", {"OpenAI"}, 0.18, "OPENAI"},
        CorrectionCase{"UpperWithCommaIsNotAllUpper", "IBM,", {"ibm"}, 0.18, "Ibm,"},
        CorrectionCase{"UpperCaseMappingOfSharpS", "STRASSE", {"straße"}, 0.3, "STRASSE"},
        CorrectionCase{"FirstCharacterOfUpperMapping", "Ssuper", {"ßuper"}, 0.5, "Super"},
        CorrectionCase{"SoundexBringsScoreDown", "kuberneddies", {"Kubernetes"}, 0.18, "Kubernetes"},
        CorrectionCase{"SpellingAlone", "cubernetes", {"Kubernetes"}, 0.18, "Kubernetes"},
        CorrectionCase{"TooDifferent", "cooper netties.", {"Kubernetes"}, 0.18, "cooper netties."},
        CorrectionCase{"OnlyPhoneticMatch", "rupert", {"Robert"}, 0.18, "Robert"},
        CorrectionCase{"EqualScoreFirstListedWins", "colour", {"ColoUr", "Colour"}, 0.18, "ColoUr"},
        CorrectionCase{"LowerScoreWinsOverOrder", "colour", {"Colours", "Colr"}, 0.3, "Colr"},
        CorrectionCase{"ZeroThresholdDisables", "openai", {"OpenAI"}, 0.0, "openai"},
        CorrectionCase{"EmptyWordNeverMatches", "a b", {"", " "}, 1.0, "a b"},
        CorrectionCase{"PunctuationOfWindowEdges", "see (open ai), ok", {"OpenAI"}, 0.18, "see (OpenAI), ok"},
        CorrectionCase{"PunctuationInsideWindowDropped", "open, ai", {"OpenAI"}, 0.18, "OpenAI"},
        CorrectionCase{"BlanksInCustomWordIgnored", "newyork", {"New York"}, 0.18, "New York"},
        CorrectionCase{"WideWindowTriedFirst", "new york city", {"New York City", "New York"}, 0.18,
                       "New York City"},
        CorrectionCase{"WhiteSpaceNormalised", "  a\t\tb  ", {"zzzzzz"}, 0.18, "a b"},
        CorrectionCase{"LongCandidateSkipped",
                       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",  // 51 bytes
                       {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}, 0.18,
                       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
        CorrectionCase{"LengthLimitEqualIsScored", "abcdefgh", {"abcdef"}, 0.18, "abcdef"},
        CorrectionCase{"LengthLimitExceededIsSkipped", "abcdefgh", {"abcdefghijk"}, 1.0, "abcdefgh"},
        CorrectionCase{"NothingToMatchOnPunctuationOnlyWords", "-- !!", {"x"}, 1.0, "-- !!"},
        CorrectionCase{"NonAsciiCandidate", "Zürich", {"Zuerich"}, 0.3, "Zuerich"}),
    [](const testing::TestParamInfo<CorrectionCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace parlet::text
