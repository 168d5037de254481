// Whether a delivery goes in with a space before it, from the text before the caret and its own first character.

#include "src/delivery/TextSpacing.h"

#include <gtest/gtest.h>

namespace sorvane::delivery {
namespace {

// Checks TextSpacing::needsSpaceBefore against a table of pairs: the text before the caret and the
// text about to follow it. Each row runs as a test of its own, converted from UTF-8 and compared
// with the expected answer. Both neighbouring characters matter: the rows want a space between
// letters or digits of scripts written with spaces, and none where a side is empty, blank,
// punctuation, an emoji, full-width, Japanese or Thai.
struct SpacingCase {
  // Becomes the test's name suffix, so GoogleTest needs it unique within the table and free of
  // spaces and punctuation.
  const char* name;
  const char* before;  // UTF-8
  const char* text;
  bool space;
};

class TextSpacingTest : public ::testing::TestWithParam<SpacingCase> {};

TEST_P(TextSpacingTest, SpaceOnlyBetweenWordsOfScriptsWrittenWithSpaces) {
  EXPECT_EQ(TextSpacing::needsSpaceBefore(QString::fromUtf8(GetParam().before), QString::fromUtf8(GetParam().text)),
            GetParam().space);
}

// The last row guards the step from UTF-16 to characters: its letter takes two units in a QString,
// so a check of the last unit alone would meet a low surrogate and find no letter.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextSpacingTest,
    ::testing::Values(SpacingCase{"LatinWords", "see you tomorrow", "the meeting", true},
                      SpacingCase{"DigitThenWord", "room 12", "is free", true},
                      SpacingCase{"WordThenDigit", "call me at", "5", true},
                      SpacingCase{"Cyrillic", "до завтра", "встреча", true},
                      SpacingCase{"Greek", "αύριο", "η συνάντηση", true},
                      SpacingCase{"Hangul", "내일", "회의", true},
                      SpacingCase{"AccentedLatin", "café", "été", true},
                      SpacingCase{"AlreadySpaced", "tomorrow ", "the", false},
                      SpacingCase{"AfterANewLine", "tomorrow\n", "the", false},
                      SpacingCase{"AfterPunctuation", "tomorrow.", "The", false},
                      SpacingCase{"BeforePunctuation", "tomorrow", ", then", false},
                      SpacingCase{"EmptyBefore", "", "the", false},
                      SpacingCase{"EmptyText", "tomorrow", "", false},
                      SpacingCase{"JapaneseAfterJapanese", "明日の", "会議です", false},
                      SpacingCase{"JapaneseAfterLatin", "Sorvane", "で入力", false},
                      SpacingCase{"LatinAfterJapanese", "会議は", "Zoom", false},
                      SpacingCase{"KanaAfterKana", "ですね", "はい", false},
                      SpacingCase{"FullWidthDigits", "１２", "３", false},
                      SpacingCase{"Thai", "พรุ่งนี้", "ประชุม", false},
                      SpacingCase{"Emoji", "done 👍", "next", false},
                      SpacingCase{"SurrogateLetterBefore", "𝐀", "b", true}),
    [](const ::testing::TestParamInfo<SpacingCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane::delivery
