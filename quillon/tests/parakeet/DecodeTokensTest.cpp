/*
 * Checks the path from token ids and frame numbers to clean text and time spans. decode_tokens
 * looks up the ids, joins and cleans their text and turns each frame into a start time of frame *
 * 0.08. Its result then goes to assemble_timed_tokens or build_segments, which group the tokens
 * into words or segments. An entry ends where the next token starts, and the last one gets 0.05
 * added. Many times are compared exactly, so the expected values repeat the same float arithmetic.
 */
#include "engines/parakeet/engine/DecodeTokens.h"
#include "engines/parakeet/engine/SegmentBuilder.h"
#include "engines/parakeet/engine/Transcriber.h"

#include <gtest/gtest.h>

namespace quillon::parakeet {
namespace {

// Uses the texts as both vocabulary and token sequence, with ids 0, 1, 2 and so on. Pass one frame
// for each text.
DecodeResult decode_all(std::vector<std::string> texts, std::vector<uint64_t> frames) {
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < texts.size(); ++i) ids.push_back(i);
  return decode_tokens(texts, ids, frames);
}

std::vector<uint64_t> frames_0_to(size_t n) {
  std::vector<uint64_t> f;
  for (uint64_t i = 0; i < n; ++i) f.push_back(i);
  return f;
}

TEST(DecodeTokensTest, CleanUpPattern) {
  struct Case {
    std::vector<std::string> tokens;
    std::string text;
  };
  // In the first row the joined text is " hello , world.": the leading space and the one before
  // the comma go, while the one before "world" stays.
  const Case cases[] = {
      {{" hello", " ,", " world", "."}, "hello, world."},
      {{" a", "  ", "b"}, "a b"},                        // first of two spaces dropped, second kept
      {{" a", "\t", "b"}, "a b"},                        // white space before a word character becomes one space
      {{"  x"}, " x"},                                    // only the very first white space is dropped
      {{" end", " "}, "end"},                             // white space at the end is dropped
      {{" caf\xC3\xA9", " \xC3\xA9t\xC3\xA9"}, "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"},  // Unicode word characters
      {{" x", "\xC2\xA0", "y"}, "x y"},                   // no-break space counts as white space
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_all(c.tokens, frames_0_to(c.tokens.size())).text, c.text);
}

TEST(DecodeTokensTest, IdsOutsideVocabularyGiveNoTextButKeepTimes) {
  const std::vector<std::string> vocab{" a", " b"};
  // Id 7 lies outside the two-entry vocabulary. It leaves two texts but three times, so the same
  // index in both lists need not mean the same token.
  const std::vector<uint32_t> ids{0, 7, 1};
  const std::vector<uint64_t> frames{0, 3, 7};
  const auto r = decode_tokens(vocab, ids, frames);
  EXPECT_EQ(r.text, "a b");
  EXPECT_EQ(r.token_texts, (std::vector<std::string>{" a", " b"}));
  ASSERT_EQ(r.times.size(), 3u);
  EXPECT_EQ(r.times[0], 0.0f);
  EXPECT_EQ(r.times[1], 3.0f * 0.08f);
  EXPECT_EQ(r.times[2], 7.0f * 0.08f);
}

TEST(DecodeTokensTest, TokenGranularityEndsAtNextStartAndLastGetsTail) {
  const auto r = decode_all({" a", " b", " "}, {0, 3, 7});
  const auto timed = assemble_timed_tokens(r, TimestampGranularity::Token);
  ASSERT_EQ(timed.size(), 3u);
  EXPECT_EQ(timed[0], (TimedToken{" a", 0.0f, 3.0f * 0.08f}));
  EXPECT_EQ(timed[1], (TimedToken{" b", 3.0f * 0.08f, 7.0f * 0.08f}));
  EXPECT_EQ(timed[2], (TimedToken{" ", 7.0f * 0.08f, 7.0f * 0.08f + 0.05f}));  // white-space tokens stay
  // 7 * 0.08 + 0.05 = 0.56 + 0.05.
  EXPECT_FLOAT_EQ(timed[2].end, 0.61f);
}

TEST(DecodeTokensTest, SegmentsCloseAfterSentenceEnds) {
  const auto r = decode_all({" Hello", " there", ".", " How", " are", " you", "?"}, frames_0_to(7));
  const auto timed = assemble_timed_tokens(r, TimestampGranularity::Segment);
  ASSERT_EQ(timed.size(), 2u);
  // Segment text loses the leading space that token entries keep.
  EXPECT_EQ(timed[0].text, "Hello there.");
  EXPECT_EQ(timed[0].start, 0.0f);
  EXPECT_EQ(timed[0].end, 3.0f * 0.08f);  // "." ends where " How" starts
  EXPECT_EQ(timed[1].text, "How are you?");
  EXPECT_EQ(timed[1].end, 6.0f * 0.08f + 0.05f);
}

TEST(DecodeTokensTest, SentenceEndAnywhereInAWordClosesTheSegment) {
  // "." and "5" have no leading space, so they continue the word " 3". The segment closes after
  // the whole word, not inside "3.5", and "dollars" forms a last segment without any sentence end.
  const auto r = decode_all({" costs", " 3", ".", "5", " dollars"}, frames_0_to(5));
  const auto [text, segments] = build_segments(r);
  ASSERT_EQ(segments.size(), 2u);
  EXPECT_EQ(segments[0].text, "costs 3.5");
  EXPECT_EQ(segments[1].text, "dollars");
  EXPECT_EQ(text, r.text);
}

TEST(DecodeTokensTest, WhiteSpaceTokenNeitherSplitsNorJoinsWords) {
  const auto r = decode_all({" new", " ", "york"}, {0, 1, 2});
  const auto words = assemble_timed_tokens(r, TimestampGranularity::Word);
  ASSERT_EQ(words.size(), 1u);
  // "york" has no leading space of its own, so it continues "new", and the blank token adds no
  // text. The word still runs to the tail of "york", 0.16 + 0.05 = 0.21.
  EXPECT_EQ(words[0].text, "newyork");
  EXPECT_EQ(words[0].start, 0.0f);
  EXPECT_EQ(words[0].end, 2.0f * 0.08f + 0.05f);
}

TEST(DecodeTokensTest, WordStartMarkerStartsAWordAndIsRemoved) {
  // The literals are split because "a" and "d" are hex digits and would extend the \x81 escape. A
  // plain leading space starts a word just as the marker does, as " e" shows.
  const auto r = decode_all({"\xE2\x96\x81" "ab", "c", "\xE2\x96\x81" "d", " e", "f"}, frames_0_to(5));
  const auto words = assemble_timed_tokens(r, TimestampGranularity::Word);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0].text, "abc");
  EXPECT_EQ(words[1].text, "d");
  EXPECT_EQ(words[2].text, "ef");
  EXPECT_EQ(words[2].start, 3.0f * 0.08f);
}

// Without tokens there is no last one to take the 0.05 tail, so the list must stay empty.
TEST(DecodeTokensTest, EmptyInputGivesNoEntriesAtAnyGranularity) {
  const auto r = decode_all({}, {});
  for (auto g : {TimestampGranularity::Token, TimestampGranularity::Word, TimestampGranularity::Segment})
    EXPECT_TRUE(assemble_timed_tokens(r, g).empty());
}

}  // namespace
}  // namespace quillon::parakeet
