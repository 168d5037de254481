#include "text/TranscriptCleanup.h"

#include <gtest/gtest.h>

#include <thread>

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
