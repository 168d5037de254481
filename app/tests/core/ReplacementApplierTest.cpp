/*
 * Drives the replacement engine with small rule sets and compares the whole resulting text. Rows
 * of a table become entries with new ids, and apply scans the input once, so text it has inserted
 * is not matched again. Two further tests look at prepare, which drops blank triggers, orders the
 * rest and records lengths in grapheme clusters. Matching respects cluster boundaries and
 * canonical equivalence: an accented letter is the same however it is encoded, and its bare base
 * letter does not match inside it.
 */
#include "src/core/ReplacementApplier.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

struct Rule {
  const char* replace;
  const char* with;
};

struct ReplacementCase {
  const char* name;
  std::vector<Rule> rules;
  const char* input;
  const char* expected;
};

void PrintTo(const ReplacementCase& c, std::ostream* os) { *os << c.name; }

QList<ReplacementEntry> entries(const std::vector<Rule>& rules) {
  QList<ReplacementEntry> out;
  // The ids are random, so no expectation may depend on them.
  for (const Rule& r : rules) out.append({QUuid::createUuid(), QString::fromUtf8(r.replace), QString::fromUtf8(r.with)});
  return out;
}

class ReplacementApplierTest : public ::testing::TestWithParam<ReplacementCase> {};

TEST_P(ReplacementApplierTest, AppliesRulesInOneScan) {
  const ReplacementCase& c = GetParam();
  // Compared as UTF-8 bytes, which keeps composed and decomposed spellings apart in the output.
  EXPECT_EQ(ReplacementApplier::apply(entries(c.rules), QString::fromUtf8(c.input)).toStdString(),
            std::string(c.expected));
}

// The table rows hold only c_str() pointers into these strings, so they have to live as long as
// the tests run.
const std::string k64(64, 'k');
const std::string k65(65, 'k');
const std::string k64Newline = k64 + "\n";
const std::string k64NewlineBang = k64 + "\n!";

// In "ABA" both A and AB match at the start; the longer one gives x, then the remaining A gives y.
// In "ab" the b made from a is left alone, so the result is "bc" and not "cc". A trigger of 64
// letters plus a newline passes the limit of 64, yet its newline still takes part in the match and
// is consumed: the input ending in "\n!" becomes "x!".
INSTANTIATE_TEST_SUITE_P(
    Examples, ReplacementApplierTest,
    ::testing::Values(
        ReplacementCase{"longer_trigger_wins", {{"A", "y"}, {"AB", "x"}}, "ABA", "xy"},
        ReplacementCase{"no_chaining", {{"a", "b"}, {"b", "c"}}, "ab", "bc"},
        ReplacementCase{"later_duplicate_wins", {{"a", "1"}, {"a", "2"}}, "aXa", "2X2"},
        ReplacementCase{"empty_trigger_ignored", {{"", "x"}}, "abc", "abc"},
        ReplacementCase{"blank_triggers_ignored", {{" \t\n", "x"}, {"　", "y"}}, "a \t\n　b", "a \t\n　b"},
        ReplacementCase{"trigger_of_64_scalars_used", {{k64.c_str(), "x"}}, k64.c_str(), "x"},
        ReplacementCase{"trigger_of_65_scalars_ignored", {{k65.c_str(), "x"}}, k65.c_str(), k65.c_str()},
        ReplacementCase{"trailing_newlines_do_not_count", {{k64Newline.c_str(), "x"}}, k64NewlineBang.c_str(), "x!"},
        ReplacementCase{"leading_space_is_part_of_trigger", {{" b", "X"}}, "ab a b", "ab aX"},
        ReplacementCase{"case_sensitive", {{"abc", "x"}}, "ABC abc", "ABC x"},
        ReplacementCase{"empty_with_deletes", {{"um", ""}}, "um, yes um", ", yes "},
        ReplacementCase{"matches_inside_words", {{"cat", "dog"}}, "concatenate", "condogenate"},
        ReplacementCase{"bare_e_not_inside_combining_cluster", {{"e", "X"}}, "e\xcc\x81 e", "e\xcc\x81 X"},
        ReplacementCase{"precomposed_matches_decomposed", {{"\xc3\xa9", "E"}}, "caf\x65\xcc\x81!", "cafE!"},
        ReplacementCase{"decomposed_matches_precomposed", {{"\x65\xcc\x81", "E"}}, "caf\xc3\xa9", "cafE"},
        ReplacementCase{"canonically_equal_triggers_merge", {{"\xc3\xa9", "1"}, {"\x65\xcc\x81", "2"}}, "\xc3\xa9",
                        "2"},
        ReplacementCase{"japanese_text", {{"東京", "とうきょう"}}, "東京タワー", "とうきょうタワー"},
        ReplacementCase{"emoji_cluster_kept_whole", {{"a", "b"}}, "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd a", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd b"},
        ReplacementCase{"no_rules", {}, "text", "text"},
        ReplacementCase{"empty_text", {{"a", "b"}}, "", ""}),
    [](const ::testing::TestParamInfo<ReplacementCase>& info) { return std::string(info.param.name); });

TEST(ReplacementApplierPrepare, OrdersByLengthThenTextAndKeepsUntrimmedTriggers) {
  const QList<ReplacementApplier::PreparedRule> prepared =
      ReplacementApplier::prepare(entries({{"b", "1"}, {" ab", "2"}, {"a", "3"}, {"xyz", "4"}, {"  ", "5"}}));
  // Five rules go in and four remain, since the blank one is dropped. " ab" counts its space and
  // ties with "xyz" at 3, and the space sorts first; "a" precedes "b" although it was given later.
  ASSERT_EQ(prepared.size(), 4);
  EXPECT_EQ(prepared[0], (ReplacementApplier::PreparedRule{" ab", "2", 3}));
  EXPECT_EQ(prepared[1], (ReplacementApplier::PreparedRule{"xyz", "4", 3}));
  EXPECT_EQ(prepared[2], (ReplacementApplier::PreparedRule{"a", "3", 1}));
  EXPECT_EQ(prepared[3], (ReplacementApplier::PreparedRule{"b", "1", 1}));
}

TEST(ReplacementApplierPrepare, CountsGraphemeClusters) {
  const QList<ReplacementApplier::PreparedRule> prepared =
      ReplacementApplier::prepare(entries({{"e\xcc\x81x", "1"}}));
  ASSERT_EQ(prepared.size(), 1);
  // e, combining accent and x are three scalars but two clusters.
  EXPECT_EQ(prepared[0].length, 2);
}

}  // namespace
}  // namespace sorvane
