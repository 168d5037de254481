#include "text/TranscriptCleanup.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "text/Unicode.h"

#include "text/Patterns.h"

namespace parlet::text {
namespace {

struct CleanupCase {
  std::string_view input;
  std::string_view expected;
};

void PrintTo(const CleanupCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class CleanupWithoutCustomWords : public testing::TestWithParam<CleanupCase> {};

TEST_P(CleanupWithoutCustomWords, RemovesFillersAndStutters) {
  EXPECT_EQ(clean_transcript(GetParam().input, {}, 0.18), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fillers, CleanupWithoutCustomWords,
    testing::Values(CleanupCase{"Um, so I I I think uh that's it.", "so I think that's it."},
                    CleanupCase{"Uhhh wait UH. no", "wait no"},  // case-insensitive, one period taken along
                    CleanupCase{"uhuh Ahh", "uhuh Ahh"},         // no boundary after "uh"; "ahh" is no filler
                    CleanupCase{"hmm,, ok", ", ok"},             // only one following mark goes
                    CleanupCase{"well mm-hmm right", "well - right"},
                    CleanupCase{"um uh hmm", ""},                // fillers only
                    CleanupCase{"Hello there.How are you?", "Hello there.How are you?"}));

INSTANTIATE_TEST_SUITE_P(
    Stutters, CleanupWithoutCustomWords,
    testing::Values(CleanupCase{"to to", "to to"},                 // a run of 2 stays
                    CleanupCase{"to to to", "to"}, CleanupCase{"To to TO go", "To go"},
                    CleanupCase{"the the the", "the the the"},     // 3 bytes is too long
                    CleanupCase{"no, no, no", "no, no, no"},       // the comma makes them 3 bytes, not letters
                    CleanupCase{"a a b b b b c", "a a b c"},
                    CleanupCase{"42 42 42", "42 42 42"},           // digits are not letters
                    CleanupCase{"é é é", "é"},                    // 2 bytes in UTF-8, alphabetic
                    CleanupCase{"日 日 日", "日 日 日"}));          // 3 bytes in UTF-8

INSTANTIATE_TEST_SUITE_P(
    WhiteSpace, CleanupWithoutCustomWords,
    testing::Values(CleanupCase{"", ""}, CleanupCase{" \t\n\u3000 ", ""},
                    CleanupCase{"  spaced \t\n out\u00A0 text  ", "spaced out text"}));

TEST(Cleanup, CustomWordsAreCorrectedBeforeFillersGo) {
  EXPECT_EQ(clean_transcript("um we use open ai daily", {"OpenAI"}, 0.18), "we use OpenAI daily");
  // A custom word that is also a filler is written by the correction and then removed as a filler.
  EXPECT_EQ(clean_transcript("say hmm now", {"Hmm"}, 0.18), "say now");
}

TEST(Cleanup, InvalidUtf8IsKeptAsReplacementCharactersNotACrash) {
  EXPECT_EQ(clean_transcript("\xff\xfe uh I I I", {"OpenAI"}, 0.18), "\uFFFD\uFFFD I");
  EXPECT_EQ(clean_transcript("caf\xc3", {}, 0.18), "caf\uFFFD");  // truncated sequence at the end
}

// Arbitrary bytes, white space and fillers in any mix: the result is always valid UTF-8 without white space at
// either end or runs of it inside.
TEST(Cleanup, ArbitraryInputGivesTrimmedValidText) {
  std::mt19937 random(1234);
  const std::vector<std::string> pieces = {"uh", "UM,", " ", "\t", "I", "i", "\u00A0", "open", "ai", "é",
                                           "\xff", "\xc3", ".", "(", "\u3000", "kubernetes", "hmm."};
  for (int round = 0; round < 500; ++round) {
    std::string input;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) input += pieces[random() % pieces.size()];
    const std::string out = clean_transcript(input, {"OpenAI", "Kubernetes"}, 0.18);
    ASSERT_EQ(trim(out), out) << input;
    for (size_t pos = 0; pos < out.size();) ASSERT_GE(next_code_point(out, pos), 0) << input;
    ASSERT_EQ(out.find("  "), std::string::npos) << input;
  }
}

TEST(Cleanup, PatternsAreBuiltOnceAndShareableAcrossThreads) {
  const auto* first = filler_patterns()[0];
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&results, i] { results[i] = clean_transcript("uh so so so we use open ai", {"OpenAI"}, 0.18); });
  for (auto& thread : threads) thread.join();
  for (const auto& result : results) EXPECT_EQ(result, "so we use OpenAI");
  EXPECT_EQ(filler_patterns()[0], first);
  EXPECT_EQ(filler_patterns().size(), 15u);
}

}  // namespace
}  // namespace parlet::text
