/*
 * Pins the rules of greedy decoding, and of the transcription built on it, with scripted logits
 * instead of networks. A test fills the script of a ScriptedRunner first, then decodes row 0 of
 * its encoder output and compares the tokens, their frames and the runner's call log. The script
 * is indexed by the number of steps already run, not by the frame, so its entries must be listed
 * in the order the decoder visits them. The later tests go through transcribe and check the text
 * and times made from the same kind of script.
 */
#include "engines/parakeet/engine/GreedyDecoder.h"
#include "engines/parakeet/engine/Transcriber.h"
#include "ScriptedRunner.h"

#include <gtest/gtest.h>

namespace quillon::parakeet {
namespace {

using testing::ScriptedRunner;
using testing::StepCall;
using testing::one_hot;
using testing::tdt;

// Must match the position of "<blk>" in make_runner's vocabulary, and kVocab its length: logits
// past the first kVocab are read as durations.
constexpr size_t kBlank = 0;
constexpr size_t kVocab = 4;
constexpr size_t kDurations = 5;

// encoded_length stays unset, so the declared length equals the frame count unless a test
// overrides it.
ScriptedRunner make_runner(int frames) {
  ScriptedRunner r({"<blk>", " a", " b", " c"}, static_cast<int32_t>(kBlank));
  r.frame_count = frames;
  return r;
}

// The scripted encoder ignores its features, so an empty argument is enough. A failed decode is
// recorded and gives an empty path, which keeps the callers' comparisons valid.
TokenPath decode(ScriptedRunner& runner) {
  auto encoded = runner.run_encoder({});
  auto path = greedy_decode(runner, *encoded, 0);
  EXPECT_TRUE(path.has_value());
  return path ? *path : TokenPath{};
}

// A repeated index means several steps ran on one frame; a gap means a frame was skipped.
std::vector<int> visited_frames(const ScriptedRunner& r) {
  std::vector<int> f;
  for (const auto& c : r.calls) f.push_back(c.frame);
  return f;
}

TEST(GreedyDecoderTest, ZeroEncodedLengthRunsNoStep) {
  auto r = make_runner(5);
  // Five frames of data exist, but the declared length alone decides how many are decoded.
  r.encoded_length = 0;
  const auto path = decode(r);
  EXPECT_TRUE(path.tokens.empty());
  EXPECT_TRUE(r.calls.empty());
}

TEST(GreedyDecoderTest, TiedMaximaPickTheHighestIndex) {
  auto r = make_runner(1);
  // Tokens 1 and 2 tie at 3.0 and 2 must win; the blank then ends the only frame.
  r.steps = {{1.0f, 3.0f, 3.0f, 0.0f}, one_hot(kVocab, kBlank)};
  EXPECT_EQ(decode(r).tokens, (std::vector<uint32_t>{2}));
  // The second argument is the result for an empty input only, so 9 must not appear here.
  EXPECT_EQ(argmax_last(std::vector<float>{2.0f, 2.0f, 2.0f}, 9), 2u);
  EXPECT_EQ(argmax_last(std::vector<float>{}, 9), 9u);
}

TEST(GreedyDecoderTest, DurationAfterBlankSetsTheAdvance) {
  struct Case {
    std::vector<float> durations;
    std::vector<int> frames;  // frames visited in a 7-frame row where every step is a blank
  };
  // A blank advances by max(1, index of the largest duration). With all five tied the index is 4:
  // frame 0, then 4, then 8, which is past the row.
  const Case cases[] = {
      {{0.1f, 0.9f, 0.2f, 0.0f, 0.0f}, {0, 1, 2, 3, 4, 5, 6}},  // index 1: one frame
      {{0.9f, 0.1f, 0.2f, 0.0f, 0.0f}, {0, 1, 2, 3, 4, 5, 6}},  // index 0: still one frame
      {{0.0f, 0.1f, 0.9f, 0.0f, 0.0f}, {0, 2, 4, 6}},
      {{0.0f, 0.1f, 0.2f, 0.9f, 0.0f}, {0, 3, 6}},
      {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 4}},                // ties: highest index
  };
  for (const auto& c : cases) {
    auto r = make_runner(7);
    auto logits = one_hot(kVocab, kBlank);
    logits.insert(logits.end(), c.durations.begin(), c.durations.end());
    // One entry is enough because the script repeats its last entry.
    r.steps = {logits};
    EXPECT_TRUE(decode(r).tokens.empty());
    EXPECT_EQ(visited_frames(r), c.frames);
  }
}

TEST(GreedyDecoderTest, PlainTransducerAdvancesOneFramePerBlank) {
  auto r = make_runner(3);
  // Exactly kVocab logits means no duration part. Token 1 on frame 0, blank to frame 1, blank to
  // frame 2, token 2 there, and a last blank ends the row.
  r.steps = {one_hot(kVocab, 1), one_hot(kVocab, kBlank), one_hot(kVocab, kBlank), one_hot(kVocab, 2),
             one_hot(kVocab, kBlank)};
  const auto path = decode(r);
  EXPECT_EQ(path.tokens, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(path.frames, (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(visited_frames(r), (std::vector<int>{0, 0, 1, 2, 2}));
}

TEST(GreedyDecoderTest, NonBlankStaysOnTheFrameWhateverTheDuration) {
  auto r = make_runner(4);
  // Token 1 with duration 3 predicted, then a blank with duration 2.
  r.steps = {tdt(kVocab, 1, kDurations, 3), tdt(kVocab, kBlank, kDurations, 2), tdt(kVocab, kBlank, kDurations, 1)};
  const auto path = decode(r);
  EXPECT_EQ(path.tokens, (std::vector<uint32_t>{1}));
  // The second 0 shows that the token's duration 3 was not applied; the blank's duration 2 then
  // jumps to frame 2.
  EXPECT_EQ(visited_frames(r), (std::vector<int>{0, 0, 2, 3}));
}

TEST(GreedyDecoderTest, TenthSymbolLeavesTheFrameByItsDuration) {
  auto r = make_runner(6);
  // Frame 0 keeps predicting token 3 with duration 2; afterwards blanks.
  r.logits_for = [](const StepCall& c) {
    return c.frame == 0 ? tdt(kVocab, 3, kDurations, 2) : tdt(kVocab, kBlank, kDurations, 1);
  };
  const auto path = decode(r);
  EXPECT_EQ(path.tokens, std::vector<uint32_t>(10, 3));
  EXPECT_EQ(path.frames, std::vector<uint64_t>(10, 0));
  // The tenth token itself moves on by its duration, 0 + 2 = 2, so frame 1 is skipped and no
  // eleventh step runs on frame 0.
  EXPECT_EQ(visited_frames(r), (std::vector<int>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 3, 4, 5}));
}

TEST(GreedyDecoderTest, SymbolCountRestartsOnEveryFrame) {
  auto r = make_runner(2);
  r.logits_for = [](const StepCall&) { return tdt(kVocab, 1, kDurations, 1); };  // never a blank
  const auto path = decode(r);
  // Ten symbols on each of two frames; a count carried over from frame 0 would cut frame 1 short.
  ASSERT_EQ(path.tokens.size(), 20u);
  EXPECT_EQ(path.frames[9], 0u);
  EXPECT_EQ(path.frames[10], 1u);
}

TEST(GreedyDecoderTest, FirstStepFeedsBlankAndBlankKeepsTokenAndState) {
  auto r = make_runner(3);
  r.steps = {one_hot(kVocab, 2), one_hot(kVocab, kBlank), one_hot(kVocab, kBlank), one_hot(kVocab, 1),
             one_hot(kVocab, kBlank)};
  decode(r);
  ASSERT_EQ(r.calls.size(), 5u);
  EXPECT_EQ(r.calls[0].fed_token, kBlank);
  EXPECT_EQ(r.calls[0].state, 0.0f);
  // After emitting 2 the state was adopted (one step) and 2 is fed.
  EXPECT_EQ(r.calls[1].fed_token, 2u);
  EXPECT_EQ(r.calls[1].state, 1.0f);
  // The blank at frame 0 discarded its state: frame 1 sees the same token and state.
  EXPECT_EQ(r.calls[2].frame, 1);
  EXPECT_EQ(r.calls[2].fed_token, 2u);
  EXPECT_EQ(r.calls[2].state, 1.0f);
  // Call 3 emitted token 1 on frame 2, the second adopted step, hence state 2.
  EXPECT_EQ(r.calls[4].fed_token, 1u);
  EXPECT_EQ(r.calls[4].state, 2.0f);
}

TEST(GreedyDecoderTest, NoLogitsMeanBlank) {
  auto r = make_runner(2);
  // An empty logits row counts as a blank that advances one frame, so two frames take two steps.
  r.steps = {{}};
  EXPECT_TRUE(decode(r).tokens.empty());
  EXPECT_EQ(visited_frames(r), (std::vector<int>{0, 1}));
}

TEST(GreedyDecoderTest, DeclaredLengthBeyondTheFramesIsClamped) {
  auto r = make_runner(2);
  // Only two frames of data exist, so decoding must stop there and not read past them.
  r.encoded_length = 1000;
  r.steps = {one_hot(kVocab, kBlank)};
  decode(r);
  EXPECT_EQ(visited_frames(r), (std::vector<int>{0, 1}));
}

TEST(GreedyDecoderTest, StepFailureEndsTheDecoding) {
  auto r = make_runner(3);
  r.steps = {one_hot(kVocab, 1), one_hot(kVocab, kBlank)};
  // Steps count from 0, so the third call fails, after token 1 was already emitted; the caller
  // gets the error and no partial path.
  r.fail_at_step = 2;
  r.fail_at_step_error = ParakeetError::output_not_found("outputs");
  auto encoded = r.run_encoder({});
  auto path = greedy_decode(r, *encoded, 0);
  ASSERT_FALSE(path);
  EXPECT_EQ(path.error().message(), "Model output not found: outputs");
}

TEST(TranscribeTest, GreedyByDefaultWithTokenTimes) {
  auto r = make_runner(3);
  r.steps = {one_hot(kVocab, 1), one_hot(kVocab, kBlank), one_hot(kVocab, kBlank), one_hot(kVocab, 2),
             one_hot(kVocab, kBlank)};
  auto t = transcribe(r, std::vector<float>(100, 0.5f), std::nullopt);
  ASSERT_TRUE(t) << t.error().message();
  EXPECT_EQ(t->text, "a b");
  ASSERT_EQ(t->tokens.size(), 2u);
  // A token ends where the next one starts, here frame 2. The last token has no successor and ends
  // 0.05 s after its start.
  EXPECT_EQ(t->tokens[0], (TimedToken{" a", 0.0f, 2 * 0.08f}));
  EXPECT_EQ(t->tokens[1], (TimedToken{" b", 2 * 0.08f, 2 * 0.08f + 0.05f}));
  EXPECT_EQ(r.last_samples.size(), 100u);
}

TEST(TranscribeTest, HotWordsAreIgnoredWithoutBeamSearch) {
  auto r = make_runner(1);
  r.steps = {one_hot(kVocab, 3), one_hot(kVocab, kBlank)};
  TranscribeParams params;
  // The hot word names "b" while the script emits token 3, so any influence on the result would
  // show in the text.
  params.hot_words = {"b:10"};
  params.use_beam_search = false;
  params.timestamp_granularity = TimestampGranularity::Word;
  auto t = transcribe(r, {}, params);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->text, "c");
  ASSERT_EQ(t->tokens.size(), 1u);
  // Word granularity drops the leading space that the vocabulary entry " c" carries.
  EXPECT_EQ(t->tokens[0].text, "c");
}

TEST(TranscribeTest, EncoderWithoutRowsIsAnError) {
  auto r = make_runner(1);
  // The encoder succeeds but returns zero rows, which must be reported before a decoder step runs.
  r.empty_batch = true;
  auto t = transcribe(r, {}, std::nullopt);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind(), ParakeetError::Kind::Io);
  EXPECT_EQ(t.error().cause(), "No transcription result returned");
  EXPECT_TRUE(r.calls.empty());
}

}  // namespace
}  // namespace quillon::parakeet
