/*
 * Pins how the text of the vocabulary file and of the BPE score file is parsed, using strings in
 * memory. Valid vocabulary text goes through parse_ok, which yields a table indexed by token id;
 * tests of rejected text call parse_vocab directly to inspect the error. The remaining tests cover
 * the BPE lines and the score syntax they rely on.
 */
#include "engines/parakeet/model/Vocabulary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quillon::parakeet {
namespace {

Vocabulary parse_ok(std::string_view text) {
  auto v = parse_vocab(text);
  EXPECT_TRUE(v.has_value()) << (v ? "" : v.error().message());
  return v ? *v : Vocabulary{};
}

TEST(VocabularyTest, WordStartMarkerBecomesSpaceAndGapsHoldEmptyText) {
  // The last literal is split before "c" because a hex escape takes all hex digits that follow,
  // and "\x81c" would be read as one escape. The size is the highest id plus one, 42 + 1 = 43.
  const auto v = parse_ok("<blk> 0\n\xE2\x96\x81the 42\nab\xE2\x96\x81" "c 3\n");
  EXPECT_EQ(v.size, 43u);
  ASSERT_EQ(v.tokens.size(), 43u);
  EXPECT_EQ(v.tokens[42], " the");
  EXPECT_EQ(v.tokens[3], "ab c");
  EXPECT_EQ(v.tokens[1], "");
  EXPECT_EQ(v.blank_idx, 0);
}

TEST(VocabularyTest, CrlfAndTrailingBlanksLoadLikePlainLines) {
  const auto plain = parse_ok("a 0\nb 1\n<blk> 2\n");
  const auto crlf = parse_ok("a 0\r\nb 1 \t\r\n<blk> 2\xE2\x80\x83\r\n");  // U+2003 is Unicode white space
  EXPECT_EQ(crlf.tokens, plain.tokens);
  EXPECT_EQ(crlf.blank_idx, plain.blank_idx);
}

TEST(VocabularyTest, LaterLinesWinForSameIdAndForBlank) {
  const auto v = parse_ok("<blk> 1\nfirst 0\nsecond 0\n<blk> 2\n");
  // The earlier "<blk> 1" does not fail the parse; the last blank line sets blank_idx.
  EXPECT_EQ(v.tokens[0], "second");
  EXPECT_EQ(v.blank_idx, 2);
  EXPECT_EQ(v.size, 3u);
}

TEST(VocabularyTest, MalformedLinesAreIgnored) {
  // Each line below is ignored; only "<blk> 1" counts, so the vocabulary has two entries.
  const auto v = parse_ok(
      "noid\n"        // one field
      "x a\n"         // letter
      "x -3\n"        // negative
      "x +\n"         // lone plus
      "x  5\n"        // two spaces: empty id field
      "x 18446744073709551616\n"  // above 2^64-1
      "x 5a\n"
      "<blk> 1\n"
      "\n");
  // Had the line with id 5 been accepted, the size would be 6.
  EXPECT_EQ(v.size, 2u);
  EXPECT_EQ(v.tokens[0], "");
}

TEST(VocabularyTest, PlusSignAndExtraFieldsAreAccepted) {
  const auto v = parse_ok("tok +3 extra\n<blk> 0\n");
  EXPECT_EQ(v.tokens[3], "tok");
}

TEST(VocabularyTest, MissingBlankIsAnIoError) {
  auto v = parse_vocab("a 0\nb 1\n");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().kind(), ParakeetError::Kind::Io);
  EXPECT_EQ(v.error().cause(), "Missing <blk> token in vocabulary");
  EXPECT_EQ(v.error().display(), "I/O error");
}

TEST(VocabularyTest, AbsurdIdIsALoadErrorNotAHugeTable) {
  // 4294967296 is 2^32, which would become id 0 if it were cut to 32 bits before the range check.
  for (const char* line : {"x 18446744073709551615\n", "x 1048576\n", "x 4294967296\n"}) {
    auto v = parse_vocab(std::string("<blk> 0\n") + line);
    ASSERT_FALSE(v) << line;
    EXPECT_EQ(v.error().kind(), ParakeetError::Kind::Io);
    EXPECT_NE(v.error().cause().find("larger than the largest supported id"), std::string::npos);
  }
  EXPECT_TRUE(parse_vocab("<blk> 1048575\n"));  // the largest id still accepted
}

TEST(VocabularyTest, BpeLinesSplitAtLastSpace) {
  // "nospace", the empty line and "bad x" are dropped. The blanks after 0.25 must be trimmed
  // before the split, or the last space would leave an empty score.
  const auto entries = parse_bpe_vocab("a b -1.5\nnospace\n\n\xE2\x96\x81the 2e1\nbad x\r\nz +0.25  \n");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].piece, "a b");
  EXPECT_FLOAT_EQ(entries[0].score, -1.5f);
  EXPECT_EQ(entries[1].piece, "\xE2\x96\x81the");  // kept verbatim
  EXPECT_FLOAT_EQ(entries[1].score, 20.0f);
  EXPECT_EQ(entries[2].piece, "z");
  EXPECT_FLOAT_EQ(entries[2].score, 0.25f);
}

TEST(VocabularyTest, ScoreSyntax) {
  struct Case {
    const char* text;
    std::optional<float> expected;  // NaN checked separately
  };
  const float inf = std::numeric_limits<float>::infinity();
  // Magnitudes beyond float range become infinity or 0, not a failure. Hex, a doubled sign and
  // leading blanks are refused.
  const Case cases[] = {
      {"1", 1.0f},     {"-2.5", -2.5f}, {"+3", 3.0f},  {".5", 0.5f},    {"1.", 1.0f},    {"1e-2", 0.01f},
      {"2E3", 2000.0f}, {"inf", inf},   {"-Infinity", -inf}, {"INF", inf}, {"1e60", inf},   {"1e-60", 0.0f},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"abc", std::nullopt}, {"1.5x", std::nullopt},
      {"0x10", std::nullopt}, {"--1", std::nullopt}, {"nan(1)", std::nullopt}, {" 1", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_score(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.text;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.expected) << c.text;
    }
  }
  // NaN does not compare equal even to itself, so it cannot go in the table.
  ASSERT_TRUE(parse_score("NaN"));
  EXPECT_TRUE(std::isnan(*parse_score("nan")));
}

}  // namespace
}  // namespace quillon::parakeet
