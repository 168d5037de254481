// The word error count behind the speech-model accuracy bound: a wrong count would let a bad model pass.

#include <gtest/gtest.h>

#include "WordErrorRate.h"

namespace sorvane::speechtest {
namespace {

TEST(WordErrorRateTest, CountsSubstitutionsInsertionsAndDeletions) {
  struct Case {
    const char* reference;
    const char* hypothesis;
    std::size_t errors;
  };
  const Case cases[] = {
      {"call me at 4 2", "call me at 4 2", 0},
      {"call me at 4 2", "call me at 4 4", 1},      // substitution
      {"call me at 4 2", "call me 4 2", 1},         // deletion
      {"call me at 4 2", "call me at at 4 2", 1},   // insertion
      {"call me at 4 2", "", 5},                    // everything deleted
      {"", "hello there", 2},                       // everything inserted
      {"the red car", "car red the", 2},            // order matters
      {"a b c d", "x a b c", 2},                    // shift: one insertion, one deletion
  };
  for (const auto& c : cases) {
    EXPECT_EQ(word_errors(split_words(c.reference), split_words(c.hypothesis)), c.errors)
        << '"' << c.reference << "\" vs \"" << c.hypothesis << '"';
  }
}

TEST(WordErrorRateTest, SplitsAtAnyRunOfWhiteSpace) {
  EXPECT_EQ(split_words("  my\tcode\n is  D 4 "), (std::vector<std::string>{"my", "code", "is", "D", "4"}));
  EXPECT_TRUE(split_words(" \t\n").empty());
}

}  // namespace
}  // namespace sorvane::speechtest
