/*
 * Pins down the text rules applied to recognition results, mostly as tables of input and expected
 * output. One group tells speech from bare punctuation, others shape a finished push-to-talk text
 * or a streamed chunk, and the merge tests join chunks into one text with summed and median
 * figures. The cases share no state, so their order does not matter. Case names become gtest
 * names, so they must be unique within a table and use only letters, digits and underscores.
 */
#include "src/voice/ResultTextRules.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

struct TextCase {
  const char* name;
  QString input;
  QString expected;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// --- hasSpeechContent --------------------------------------------------------------------------------------------

struct ContentCase {
  const char* name;
  QString text;
  bool expected;
};
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class SpeechContentTest : public ::testing::TestWithParam<ContentCase> {};

TEST_P(SpeechContentTest, TellsSpeechFromPunctuationAndBlanks) {
  EXPECT_EQ(hasSpeechContent(GetParam().text), GetParam().expected);
}

// One character outside the set of marks and blanks is enough to count as speech. The set is
// closed, so a colon alone passes, and so does the long vowel mark, which belongs to a word and is
// not punctuation.
INSTANTIATE_TEST_SUITE_P(
    Texts, SpeechContentTest,
    ::testing::Values(ContentCase{"empty", QString(), false},
                      ContentCase{"clause_and_full_stop_with_space_and_lf", QStringLiteral("、。 \n"), false},
                      ContentCase{"ellipsis", QStringLiteral("…"), false},
                      ContentCase{"ideographic_space_and_full_stop", QStringLiteral("\u3000。"), false},
                      ContentCase{"all_ten_marks_and_tab", QStringLiteral(".。!！?？…、,\n\t\r"), false},
                      ContentCase{"latin_letter", QStringLiteral("a"), true},
                      ContentCase{"long_vowel_mark_is_speech", QStringLiteral("ー"), true},
                      ContentCase{"colon_is_not_in_the_set", QStringLiteral(":"), true},
                      ContentCase{"letter_after_marks", QStringLiteral("。。x"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Marks and blanks go wherever they stand, not just at the end. The same "。" is dropped with the
// result set and stays with clauseFinal, which removes only the comma here.
TEST(PunctuationRemovalTest, DropsMarksAndWhitespaceKeepingOrder) {
  EXPECT_EQ(removingPunctuationAndWhitespace(u"は い、\n世界。！", PunctuationSet::result), QStringLiteral("はい世界"));
  // The narrower sets leave the other marks alone.
  EXPECT_EQ(removingPunctuationAndWhitespace(u"a、b。", PunctuationSet::clauseFinal), QStringLiteral("ab。"));
}

// --- finishPushToTalkText ----------------------------------------------------------------------------------------

class FinishPushToTalkTest : public ::testing::TestWithParam<TextCase> {};

// The table fixes an order: trailing line breaks go first, then the full stops directly at the
// end, and blanks are trimmed last. "Yes.\n" becomes "Yes." and then "Yes". Trimming blanks first
// would turn "Yes. " into "Yes", but the expected text keeps its stop.
TEST_P(FinishPushToTalkTest, RemovesTheFinalFullStop) {
  EXPECT_EQ(finishPushToTalkText(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FinishPushToTalkTest,
    ::testing::Values(
        TextCase{"repeated_ideographic_stops", QStringLiteral("はい。。"), QStringLiteral("はい")},
        TextCase{"latin_stop_and_lf", QStringLiteral("Yes.\n"), QStringLiteral("Yes")},
        TextCase{"exclamation_kept", QStringLiteral("Yes!"), QStringLiteral("Yes!")},
        TextCase{"trailing_space_stops_the_removal", QStringLiteral("Yes. "), QStringLiteral("Yes.")},
        TextCase{"only_a_stop", QStringLiteral("。"), QString()},
        TextCase{"mixed_stops", QStringLiteral("ok.。."), QStringLiteral("ok")},
        TextCase{"leading_line_breaks_and_blanks", QStringLiteral("\r\n  hi。\n"), QStringLiteral("hi")},
        // A full stop with a combining mark is another user-perceived character and stays.
        TextCase{"stop_with_combining_mark", QStringLiteral("a.\u0301"), QStringLiteral("a.\u0301")},
        TextCase{"empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// --- terminateStreamChunk ----------------------------------------------------------------------------------------

class TerminateStreamChunkTest : public ::testing::TestWithParam<TextCase> {};

// A chunk without speech gives an empty text. One that ends in a clause mark, or already has its
// closing mark and line feed, is returned untouched with its blanks. Otherwise the ends are
// trimmed, "。" is added if no closing mark is there, and a line feed follows.
TEST_P(TerminateStreamChunkTest, GivesTheChunkItsLineEnding) {
  EXPECT_EQ(terminateStreamChunk(GetParam().input), GetParam().expected);
}

// "Hello\n" has the line feed but no closing mark, so it does not count as terminated: it is cut
// to "Hello" and becomes "Hello。\n". Latin text gets the ideographic stop too.
INSTANTIATE_TEST_SUITE_P(
    Texts, TerminateStreamChunkTest,
    ::testing::Values(
        TextCase{"japanese_without_mark", QStringLiteral("はい"), QStringLiteral("はい。\n")},
        TextCase{"latin_full_stop", QStringLiteral("Hello."), QStringLiteral("Hello.\n")},
        TextCase{"latin_word_and_lf_gets_ideographic_stop", QStringLiteral("Hello\n"), QStringLiteral("Hello。\n")},
        TextCase{"already_terminated", QStringLiteral("Hello.\n"), QStringLiteral("Hello.\n")},
        TextCase{"terminated_keeps_its_blanks", QStringLiteral("Done! \n"), QStringLiteral("Done! \n")},
        TextCase{"clause_mark_continues_the_line", QStringLiteral(" えっと、 "), QStringLiteral(" えっと、 ")},
        TextCase{"only_a_stop", QStringLiteral("。"), QString()},
        TextCase{"two_spaces", QStringLiteral("  "), QString()},
        TextCase{"empty", QString(), QString()},
        TextCase{"marks_and_blanks_only", QStringLiteral(" 、。\n"), QString()},
        TextCase{"blanks_around_question", QStringLiteral("  why?  "), QStringLiteral("why?\n")}),
    [](const auto& info) { return std::string(info.param.name); });

// --- mergeChunks -------------------------------------------------------------------------------------------------

RecognitionResult chunk(QString text, std::optional<int64_t> latency, uint32_t ms = 0, int64_t scalars = 0) {
  RecognitionResult r;
  r.text = std::move(text);
  r.sttLatencyMs = latency;
  r.processingTimeMs = ms;
  r.engineScalarCount = scalars;
  return r;
}

struct LatencyCase {
  const char* name;
  QList<std::optional<int64_t>> latencies;
  // Stays absent when no chunk carries a latency, instead of becoming 0.
  std::optional<int64_t> expected;
};
void PrintTo(const LatencyCase& c, std::ostream* os) { *os << c.name; }

class MergeLatencyTest : public ::testing::TestWithParam<LatencyCase> {};

// Absent latencies are dropped before the median is taken, and the order of the chunks does not
// matter: 120, 80, 100 sorts to 80, 100, 120 and gives 100.
TEST_P(MergeLatencyTest, ReducesLatenciesToTheirMedian) {
  QList<RecognitionResult> chunks;
  for (const auto& l : GetParam().latencies) chunks << chunk(QStringLiteral("x"), l);
  EXPECT_EQ(mergeChunks(chunks).sttLatencyMs, GetParam().expected);
}

// An even count averages the middle two. 91 and 100 give 95.5, which becomes 96; -3 and -2 give
// -2.5, which becomes -2. The last case rules out adding the pair in 64 bits, because twice the
// int64_t maximum does not fit.
INSTANTIATE_TEST_SUITE_P(
    Latencies, MergeLatencyTest,
    ::testing::Values(LatencyCase{"odd_count_after_dropping_absent", {std::nullopt, 120, 80, 100}, 100},
                      LatencyCase{"even_count_rounds_up", {std::nullopt, 90, 100}, 95},
                      LatencyCase{"even_count_odd_sum", {91, 100}, 96},
                      LatencyCase{"none_present", {std::nullopt, std::nullopt}, std::nullopt},
                      LatencyCase{"negative_pair_truncates_toward_zero", {-3, -2}, -2},
                      LatencyCase{"extremes_do_not_overflow",
                                  {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
                                  std::numeric_limits<int64_t>::max()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeChunksTest, JoinsTextsWithoutSeparatorAndSumsFigures) {
  const MergedChunks merged =
      mergeChunks({chunk(QStringLiteral("今日は"), std::nullopt, 10, 3), chunk(QStringLiteral("晴れ。"), 50, 20, 3)});
  // The figures are 10 + 20 = 30 and 3 + 3 = 6, and the only latency present is its own median.
  // The closing stop survives the merge; removing it is left to finishPushToTalkText.
  EXPECT_EQ(merged, (MergedChunks{QStringLiteral("今日は晴れ。"), 30, 6, 50}));
}

// 4,000,000,000 + 400,000,000 is 4,400,000,000, above the uint32_t maximum of 4,294,967,295;
// wrapped, it would read 105,032,704. The third chunk checks that adding to a figure already at
// the maximum leaves it there.
TEST(MergeChunksTest, ProcessingTimeStopsAtTheMaximumInsteadOfWrapping) {
  const MergedChunks merged = mergeChunks({chunk(QStringLiteral("a"), std::nullopt, 4'000'000'000u),
                                           chunk(QStringLiteral("b"), std::nullopt, 400'000'000u),
                                           chunk(QStringLiteral("c"), std::nullopt, 7)});
  EXPECT_EQ(merged.processingTimeMs, std::numeric_limits<uint32_t>::max());
}

// An empty list is valid input and equals a default-built merge, so callers need no check of their
// own.
TEST(MergeChunksTest, EmptyListGivesEmptyMerge) { EXPECT_EQ(mergeChunks({}), MergedChunks{}); }

// --- preview tail --------------------------------------------------------------------------------------------------

TEST(LastUserPerceivedCharactersTest, CountsClustersNotCodeUnits) {
  // A limit above the length returns the whole text.
  EXPECT_EQ(lastUserPerceivedCharacters(QStringLiteral("abc"), 5), QStringLiteral("abc"));
  EXPECT_EQ(lastUserPerceivedCharacters(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
  // Two clusters of two code units each: e + combining acute, and a surrogate pair.
  EXPECT_EQ(lastUserPerceivedCharacters(QStringLiteral("xe\u0301\U0001F600"), 2), QStringLiteral("e\u0301\U0001F600"));
  // One character over the limit, so exactly the leading z has to go.
  QString long4001 = QStringLiteral("z") + QString(4000, QLatin1Char('y'));
  EXPECT_EQ(lastUserPerceivedCharacters(long4001, 4000), QString(4000, QLatin1Char('y')));
}

}  // namespace
}  // namespace sorvane
