/*
 * Runs removeFillers over a table of inputs and checks two further properties: how many cleanup
 * rules compiled and what a removal writes to the log. In each table case a processor built on a
 * fake log takes the text and an optional word list, and the result is compared as UTF-8. The
 * cases fix the order of work: words are taken out first, and commas and spaces are tidied only if
 * something was removed.
 */
#include "src/core/TextPostProcessor.h"

#include "platform/fake/FakeSystemLog.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <optional>

namespace sorvane {
namespace {

using platform::FakeSystemLog;
using platform::LogLevel;
using platform::Logger;

// An absent custom list selects the built-in fillers, while a present list replaces them
// completely, even when it is empty. Both strings are UTF-8.
struct FillerCase {
  const char* name;
  const char* input;
  std::optional<QStringList> custom;
  const char* expected;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
void PrintTo(const FillerCase& c, std::ostream* os) { *os << c.name; }

class FillerRemovalTest : public ::testing::TestWithParam<FillerCase> {};

TEST_P(FillerRemovalTest, RemovesFillersAndTidiesWhatIsLeft) {
  FakeSystemLog log;
  const TextPostProcessor processor(Logger(QStringLiteral("TextPostProcessor"), log));
  const FillerCase& c = GetParam();
  EXPECT_EQ(processor.removeFillers(QString::fromUtf8(c.input), c.custom).toStdString(), std::string(c.expected));
}

// Two cases show why tidying follows removal. Taking both fillers out of "あのー、えーと、明日" leaves
// "、、明日", and the commas, now at the start, are stripped. "a,えー,、b" becomes "a,,、b", and the mixed
// run shrinks to one "、". Words are matched anywhere, so "まあー" loses its last two characters and
// keeps "ま".
INSTANTIATE_TEST_SUITE_P(
    Examples, FillerRemovalTest,
    ::testing::Values(
        FillerCase{"leading_filler_and_comma", "えーと、今日は", std::nullopt, "今日は"},
        FillerCase{"two_fillers_join_then_strip_commas", "あのー、えーと、明日", std::nullopt, "明日"},
        FillerCase{"comma_before_sentence_end", "はい、えー。", std::nullopt, "はい。"},
        FillerCase{"longest_alternative_first", "えーと", std::nullopt, ""},
        FillerCase{"longest_alternative_inside_text", "今日はえーと晴れ", std::nullopt, "今日は晴れ"},
        FillerCase{"filler_inside_word", "まあー", std::nullopt, "ま"},
        FillerCase{"four_character_word_before_three", "ですので行きます", std::nullopt, "行きます"},
        FillerCase{"no_filler_keeps_untidy_text", " a,,  b ", std::nullopt, " a,,  b "},
        FillerCase{"no_filler_keeps_ideographic_commas", "、、はい、", std::nullopt, "、、はい、"},
        FillerCase{"empty_text", "", std::nullopt, ""},
        FillerCase{"empty_custom_list_removes_nothing", "えーと、今日は", QStringList{}, "えーと、今日は"},
        FillerCase{"blank_custom_words_remove_nothing", "えーと、今日は", QStringList{"  ", "\n", "　"},
                   "えーと、今日は"},
        FillerCase{"custom_list_replaces_built_in", "um えーと", QStringList{"um"}, "えーと"},
        FillerCase{"custom_words_are_literal_dot", "a.b axb", QStringList{"a.b"}, "axb"},
        FillerCase{"custom_words_are_literal_paren", "x(y z", QStringList{"(y"}, "x z"},
        FillerCase{"custom_words_are_literal_backslash", "p\\Eq", QStringList{"\\E"}, "pq"},
        FillerCase{"case_sensitive", "Um um", QStringList{"um"}, "Um"},
        FillerCase{"space_runs_collapse_after_removal", "a  um  b", QStringList{"um"}, "a b"},
        FillerCase{"tabs_and_ideographic_spaces_collapse", "a\t　um b", QStringList{"um"}, "a b"},
        FillerCase{"trailing_commas_and_spaces_go", "はい、えー 、 ", std::nullopt, "はい"},
        FillerCase{"comma_run_with_ascii_commas", "a,えー,、b", std::nullopt, "a、b"},
        FillerCase{"duplicates_only_repeat_an_alternative", "um", QStringList{"um", "um"}, ""}),
    [](const ::testing::TestParamInfo<FillerCase>& info) { return std::string(info.param.name); });

// The count must change together with the rule list, because it is compared with a fixed 5.
TEST(TextPostProcessor, EveryCleanupRuleCompiles) {
  // A rule that fails to compile is left out silently; the examples above would not show every such loss.
  EXPECT_EQ(TextPostProcessor::cleanupRuleCount(), 5);
}

TEST(TextPostProcessor, LogsAChangeWithoutRevealingTheText) {
  FakeSystemLog log;
  const TextPostProcessor processor(Logger(QStringLiteral("TextPostProcessor"), log));
  // This call changes the text and the next one does not, so exactly one record is expected. The
  // message carries placeholders on both sides of the arrow, which keeps dictated words out of the
  // log.
  processor.removeFillers(QStringLiteral("えーと、秘密"));
  processor.removeFillers(QStringLiteral("変化なし"));
  const auto records = log.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, LogLevel::Info);
  EXPECT_EQ(records[0].category, QStringLiteral("TextPostProcessor"));
  EXPECT_EQ(records[0].message, QStringLiteral("Filler removed: <private> → <private>"));
}

}  // namespace
}  // namespace sorvane
