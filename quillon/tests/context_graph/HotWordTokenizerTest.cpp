// Hot-word entries, BPE merges and longest-match tokenisation.
#include "engines/parakeet/context_graph/HotWord.h"
#include "engines/parakeet/context_graph/HotWordTokenizer.h"
#include "log/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

namespace quillon::parakeet {
namespace {

using Ids = std::vector<uint32_t>;
// U+2581, three bytes in UTF-8. The BPE tests expect the tokenizer to put it in front of the input
// itself: "ab" is passed without it, yet matches the piece kMark + "ab".
const std::string kMark = "\u2581";

struct EntryCase {
  std::string entry;
  std::string word;
  float score;
};

class HotWordEntryParsing : public ::testing::TestWithParam<EntryCase> {};

// The fallback passed here is 7, so a row expecting 7 is one whose text after the last colon is
// missing or not a number. The suffix is cut from the word even then: "Kubernetes:abc" gives
// "Kubernetes" with 7. A space after the number also spoils it ("x:2 " gives 7), while spaces in
// the word are kept.
TEST_P(HotWordEntryParsing, SplitsAtTheLastColon) {
  const EntryCase& c = GetParam();
  const HotWordEntry parsed = parse_hot_word_entry(c.entry, 7.0f);
  EXPECT_EQ(parsed.word, c.word);
  EXPECT_FLOAT_EQ(parsed.score, c.score);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, HotWordEntryParsing,
    ::testing::Values(EntryCase{"Kubernetes:4.5", "Kubernetes", 4.5f}, EntryCase{"Kubernetes", "Kubernetes", 7.0f},
                      EntryCase{"Kubernetes:abc", "Kubernetes", 7.0f}, EntryCase{"a:b:2", "a:b", 2.0f},
                      EntryCase{":2", "", 2.0f}, EntryCase{"word:", "word", 7.0f},
                      EntryCase{" Padded :-1.5e1", " Padded ", -15.0f}, EntryCase{"x:2 ", "x", 7.0f},
                      EntryCase{"x:+3", "x", 3.0f}));

// NaN compares unequal to everything, itself included, so it could not be a row checked by
// EXPECT_FLOAT_EQ. Code using the score has to expect values that are not finite.
TEST(HotWordEntryParsing, InfinityAndNanScoresParse) {
  EXPECT_TRUE(std::isinf(parse_hot_word_entry("w:Infinity", 1.0f).score));
  EXPECT_TRUE(std::isnan(parse_hot_word_entry("w:NaN", 1.0f).score));
}

// Captures log lines for the tests that check a message.
struct LogCapture {
  std::vector<std::string> lines;
  std::mutex mutex;
  explicit LogCapture(const char* filter) {
    log::Config config;
    config.filter = log::Filter::parse(filter);
    // The sink keeps a bare pointer to this object, so it must not outlive it. The destructor body
    // replaces the configuration before the members are destroyed. The lock pairs this write with
    // the read in contains(), and the line is copied into an owned string.
    config.sink = [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines.emplace_back(line);
    };
    log::configure(std::move(config));
  }
  ~LogCapture() { log::configure(log::Config{}); }
  // Looks for the text anywhere in a line, so whatever the logger puts around the message does not
  // matter.
  bool contains(const std::string& text) {
    std::lock_guard lock(mutex);
    for (const auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

// " " is a piece of its own, but " york" is longer and wins at that position, giving 1, 2 and not
// a separate 5 for the space.
TEST(LongestMatch, SpaceIsTakenAsFirstCharacterOfTheNextPiece) {
  const std::vector<std::string> vocab = {"<blk>", "new", " york", "ne", "w", " "};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  EXPECT_FALSE(tokenizer.uses_bpe());
  EXPECT_EQ(tokenizer.tokenize("new york"), (Ids{1, 2}));
}

TEST(LongestMatch, PrefersTheLongestPieceAndCountsCharactersNotBytes) {
  // "ééé" is 3 characters (6 bytes): the window must reach it from "xééé".
  const std::vector<std::string> vocab = {"x", "é", "ééé", "éé"};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  EXPECT_EQ(tokenizer.max_piece_chars(), 3u);
  // No piece longer than "x" starts at the first character, so 0 comes first and the remaining
  // three characters match as 2. In the next case the first three of four give 2 and the single
  // one left gives 1.
  EXPECT_EQ(tokenizer.tokenize("xééé"), (Ids{0, 2}));
  EXPECT_EQ(tokenizer.tokenize("éééé"), (Ids{2, 1}));
}

TEST(LongestMatch, UnknownCharactersAreSkippedWithATraceLine) {
  LogCapture capture("trace");
  const std::vector<std::string> vocab = {"a", "b"};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  // The '?' adds no id and does not end the scan: "a" gives 0 and "b" still gives 1.
  EXPECT_EQ(tokenizer.tokenize("a?b"), (Ids{0, 1}));
  EXPECT_TRUE(capture.contains("Tokenizer: skipping unrecognized character '?'"));
}

TEST(LongestMatch, LaterVocabularyEntryWinsForTheSameText) {
  const std::vector<std::string> vocab = {"ab", "c", "ab"};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  // "ab" stands at positions 0 and 2, and the result holds 2.
  EXPECT_EQ(tokenizer.tokenize("abc"), (Ids{2, 1}));
}

TEST(LongestMatch, InvalidUtf8IsSkippedByteByByte) {
  const std::vector<std::string> vocab = {"a"};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  // The literal is split because "a" is a hex digit and would be read as part of the \xc3 escape.
  // 0xFF never occurs in UTF-8 and 0xC3 lacks its second byte. Each is dropped alone, so the "a"
  // after them is still found. The next case is a three-byte character cut after two bytes, which
  // leaves nothing.
  EXPECT_EQ(tokenizer.tokenize(std::string("a\xff\xc3" "a", 4)), (Ids{0, 0}));
  EXPECT_EQ(tokenizer.tokenize(std::string("\xe2\x96", 2)), Ids{});
}

// Hot words split into characters by the decoder every other text path uses: an overlong form or a UTF-16
// surrogate is not one character.
TEST(LongestMatch, OverlongFormsAndSurrogatesAreNotCharacters) {
  using Parts = std::vector<std::string_view>;
  EXPECT_EQ(split_characters("\xc3\xa9\xe2\x82\xac"), (Parts{"\xc3\xa9", "\xe2\x82\xac"}));
  // Decoded loosely, these bytes would be an overlong "!" (U+0021), the next ones the surrogate
  // U+D800, and the last U+110000, one past the end of Unicode. Each comes back as single bytes,
  // so no input byte is lost.
  EXPECT_EQ(split_characters("\xe0\x80\xa1"), (Parts{"\xe0", "\x80", "\xa1"}));
  EXPECT_EQ(split_characters("\xed\xa0\x80"), (Parts{"\xed", "\xa0", "\x80"}));
  EXPECT_EQ(split_characters("\xf4\x90\x80\x80"), (Parts{"\xf4", "\x90", "\x80", "\x80"}));
}

// A piece's position in the list is the id the tests expect, so reordering a list changes the
// expected ids.
std::vector<BpeEntry> bpe(std::initializer_list<std::pair<std::string, float>> pieces) {
  std::vector<BpeEntry> out;
  for (const auto& [piece, score] : pieces) out.push_back({piece, score});
  return out;
}

TEST(Bpe, BestPairMergesFirst) {
  // ▁ (-1), ▁a (-2), b (-3), ▁ab (-1.5): "ab" -> ▁ a b -> ▁a b -> ▁ab.
  HotWordTokenizer tokenizer({}, bpe({{kMark, -1}, {kMark + "a", -2}, {"b", -3}, {kMark + "ab", -1.5}}));
  EXPECT_TRUE(tokenizer.uses_bpe());
  EXPECT_EQ(tokenizer.tokenize("ab"), Ids{3});
}

// Merging "bc" first would give ▁ a bc, that is 0, 4, 2, so the expected ids tell the two orders
// apart.
TEST(Bpe, LeftPairWinsAmongEqualScores) {
  // Pairs "ab" and "bc" score the same: "ab" (left) merges, leaving ▁ ab c.
  HotWordTokenizer tokenizer({}, bpe({{kMark, 0}, {"ab", -1}, {"bc", -1}, {"c", -5}, {"a", -5}}));
  EXPECT_EQ(tokenizer.tokenize("abc"), (Ids{0, 1, 3}));
}

TEST(Bpe, IdsArePositionsInTheBpeListNotTheVocabulary) {
  const std::vector<std::string> vocab = {"<blk>", " hi"};
  // Merges join two neighbours at a time, so ▁h has to be listed as the step from ▁, h, i to ▁hi.
  HotWordTokenizer tokenizer(vocab, bpe({{"x", 0}, {kMark + "hi", 0}, {kMark + "h", 0}}));
  EXPECT_EQ(tokenizer.tokenize("hi"), Ids{1});
}

TEST(Bpe, SymbolsThatAreNoPieceAreSkippedWithATraceLine) {
  LogCapture capture("trace");
  HotWordTokenizer tokenizer({}, bpe({{kMark + "a", 0}}));
  // ▁ and "a" are not pieces by themselves but still merge into ▁a, id 0. The "z" is left over and
  // dropped.
  EXPECT_EQ(tokenizer.tokenize("az"), Ids{0});
  EXPECT_TRUE(capture.contains("BPE: token 'z' not found in vocabulary, skipping"));
}

TEST(HotWords, EmptyWordYieldsNothingByCharactersButTheMarkerByBpe) {
  LogCapture capture("warn");
  HotWordTokenizer by_chars(std::vector<std::string>{"a"}, std::nullopt);
  EXPECT_EQ(tokenize_hot_word(":2", by_chars, 1.0f), std::nullopt);
  EXPECT_TRUE(capture.contains("Hot word '' produced no tokens, skipping"));

  HotWordTokenizer by_bpe({}, bpe({{"a", 0}, {kMark, 0}}));
  // The marker is added even to an empty word, so one symbol remains and maps to id 1. The score 2
  // comes from the entry and overrides the weight 1.
  auto word = tokenize_hot_word(":2", by_bpe, 1.0f);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->token_ids, Ids{1});
  EXPECT_FLOAT_EQ(word->score, 2.0f);
}

TEST(HotWords, MalformedScoreFallsBackToTheWeight) {
  const std::vector<std::string> vocab = {"<blk>", "kube", "rnetes"};
  HotWordTokenizer tokenizer(vocab, std::nullopt);
  // The unreadable ":abc" is removed before tokenising, so only "kubernetes" is matched, as "kube"
  // and "rnetes", and the weight 3.5 becomes the score.
  auto word = tokenize_hot_word("kubernetes:abc", tokenizer, 3.5f);
  ASSERT_TRUE(word.has_value());
  EXPECT_EQ(word->text, "kubernetes");
  EXPECT_EQ(word->token_ids, (Ids{1, 2}));
  EXPECT_FLOAT_EQ(word->score, 3.5f);
}

}  // namespace
}  // namespace quillon::parakeet
