// Beam search rules with scripted decoder-joint logits.
#include "engines/parakeet/beam_search/BeamSearch.h"

#include "parakeet/ScriptedRunner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace quillon::parakeet {
namespace {

using testing::ScriptedRunner;
using testing::StepCall;
using Ids = std::vector<uint32_t>;
using Frames = std::vector<uint64_t>;

constexpr uint32_t kBlank = 0;
const std::vector<std::string> kVocab = {"<blk>", " a", " b", "c"};

// Runs the runner's preprocessor and encoder as transcribe() would, then beam search.
ParakeetResult<TokenPath> run(ScriptedRunner& runner, BeamOptions options, const ContextGraph* graph = nullptr) {
  auto encoded = runner.run_encoder({});
  return beam_search_with_graph(runner, *encoded, options, graph);
}

// Token logits: `value` at each listed id, `rest` elsewhere.
std::vector<float> logits(std::initializer_list<std::pair<uint32_t, float>> values, float rest = -5.0f,
                          std::size_t size = 4) {
  std::vector<float> v(size, rest);
  for (auto [id, x] : values) v[id] = x;
  return v;
}

ContextGraph graph_of(std::vector<HotWord> words) { return *ContextGraph::build(words); }

bool same_call(const StepCall& a, const StepCall& b) {
  return a.fed_token == b.fed_token && a.frame == b.frame && a.state == b.state;
}

TEST(BeamSearch, BeamSizeZeroActsAsOneWithTiesToTheLowestId) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 2;
  runner.logits_for = [](const StepCall&) { return logits({{2, 5.0f}, {3, 5.0f}}); };
  auto path = run(runner, {0, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->tokens, (Ids{2, 2}));
  EXPECT_EQ(path->frames, (Frames{0, 1}));
  // A plain transducer: per frame one step for the single hypothesis and one probe, one frame at a time; the
  // second frame continues from the adopted state.
  ASSERT_EQ(runner.calls.size(), 4u);
  EXPECT_TRUE(same_call(runner.calls[0], {kBlank, 0, 0.0f}));
  EXPECT_TRUE(same_call(runner.calls[1], {2, 0, 1.0f}));
  EXPECT_TRUE(same_call(runner.calls[2], {2, 1, 1.0f}));
  EXPECT_TRUE(same_call(runner.calls[3], {2, 1, 2.0f}));
}

TEST(BeamSearch, EqualTotalsKeepCreationOrderButTheLaterWinsAtTheEnd) {
  for (uint64_t beam : {1u, 2u}) {
    ScriptedRunner runner(kVocab, kBlank);
    runner.frame_count = 1;
    runner.logits_for = [](const StepCall&) { return logits({{1, 3.0f}, {2, 3.0f}}); };
    auto path = run(runner, {beam, 0.0f, 1.0f});
    ASSERT_TRUE(path.has_value());
    // Beam 1 keeps the first-created candidate (id 1); beam 2 keeps both, and the tie at the end goes to the later.
    EXPECT_EQ(path->tokens, Ids{beam == 1 ? 1u : 2u}) << "beam " << beam;
  }
}

TEST(BeamSearch, BlankCandidateKeepsTokensAndStateOfItsParent) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 2;
  runner.logits_for = [](const StepCall& c) {
    return c.frame == 0 ? logits({{1, 3.0f}, {kBlank, 2.9f}}) : logits({{kBlank, 3.0f}});
  };
  auto path = run(runner, {2, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->tokens, Ids{1});
  // Frame 0: one hypothesis, probe, duration-less. Frame 1: the token hypothesis (adopted state) first, then the
  // blank one, which still feeds the blank with the initial state.
  ASSERT_GE(runner.calls.size(), 4u);
  EXPECT_TRUE(same_call(runner.calls[2], {1, 1, 1.0f}));
  EXPECT_TRUE(same_call(runner.calls[3], {kBlank, 1, 0.0f}));
}

struct PenaltyCase {
  float penalty;
  Ids tokens;
};

class BlankPenalty : public ::testing::TestWithParam<PenaltyCase> {};

TEST_P(BlankPenalty, LowersOnlyTheBlankAndOnlyWhenPositive) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 1;
  // The blank leads token 1 by 0.3.
  runner.logits_for = [](const StepCall&) { return logits({{kBlank, 1.0f}, {1, 0.7f}}); };
  auto path = run(runner, {1, GetParam().penalty, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->tokens, GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Penalties, BlankPenalty,
                         ::testing::Values(PenaltyCase{0.5f, {1}}, PenaltyCase{0.2f, {}}, PenaltyCase{0.0f, {}},
                                           PenaltyCase{-0.5f, {}}));

struct TemperatureCase {
  float temperature;
  Ids tokens;
};

class Temperature : public ::testing::TestWithParam<TemperatureCase> {};

TEST_P(Temperature, DividesLogitsAndNonPositiveMeansOne) {
  // Token 1 leads token 2 by 1.5 logits; a hot word gives token 2 a bonus of 1. Dividing by 2 shrinks the lead to
  // 0.75 and the hot word wins.
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 1;
  runner.logits_for = [](const StepCall&) { return logits({{1, 2.0f}, {2, 0.5f}}); };
  const ContextGraph graph = graph_of({HotWord{"b", {2}, 1.0f}});
  auto path = run(runner, {2, 0.0f, GetParam().temperature}, &graph);
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->tokens, GetParam().tokens);
}

INSTANTIATE_TEST_SUITE_P(Temperatures, Temperature,
                         ::testing::Values(TemperatureCase{1.0f, {1}}, TemperatureCase{2.0f, {2}},
                                           TemperatureCase{0.0f, {1}}, TemperatureCase{-1.0f, {1}}));

TEST(BeamSearchHotWords, BonusBreaksATieBetweenEqualLogProbabilities) {
  // Tokens 1 and 3 are equally likely and both hypotheses stay in the beam; without hot words the lower id ranks
  // first, with the hot word [3, 2] the one emitting 3 gets a bonus of 1 and ranks first. The best hypothesis is
  // the one whose last token the probe run feeds.
  for (bool boosted : {false, true}) {
    ScriptedRunner runner(kVocab, kBlank);
    runner.frame_count = 1;
    runner.logits_for = [](const StepCall&) { return logits({{1, 4.0f}, {3, 4.0f}}); };
    const ContextGraph graph = graph_of({HotWord{"cb", {3, 2}, 2.0f}});
    auto path = run(runner, {2, 0.0f, 1.0f}, boosted ? &graph : nullptr);
    ASSERT_TRUE(path.has_value());
    ASSERT_EQ(runner.calls.size(), 2u);
    EXPECT_EQ(runner.calls[1].fed_token, boosted ? 3u : 1u) << (boosted ? "boosted" : "plain");
  }
}

TEST(BeamSearchHotWords, EntriesAreTokenisedFromTheParameters) {
  struct Case {
    std::vector<std::string> hot_words;
    float weight;
    Ids tokens;
  };
  // Token 1 leads token 3 ("c") by 1: a boost above 1 makes "c" win.
  const Case cases[] = {
      {{}, 5.0f, {1}},
      {{"c:5"}, 0.0f, {3}},
      {{"c:abc"}, 5.0f, {3}},   // malformed score: the weight
      {{"c:abc"}, 0.5f, {1}},
      {{"zzz:9", ":9"}, 0.0f, {1}},  // nothing tokenises: no graph
  };
  for (const Case& c : cases) {
    ScriptedRunner runner(kVocab, kBlank);
    runner.frame_count = 1;
    runner.logits_for = [](const StepCall&) { return logits({{1, 4.0f}, {3, 3.0f}}); };
    TranscribeParams params;
    params.use_beam_search = true;
    params.beam_size = 4;
    params.hot_words = c.hot_words;
    params.hot_word_weight = c.weight;
    auto encoded = runner.run_encoder({});
    auto path = beam_search(runner, *encoded, params);
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->tokens, c.tokens) << ::testing::PrintToString(c.hot_words) << " weight " << c.weight;
  }
}

// TDT logits: the token logits of `token_logits` followed by 4 duration logits with the largest at `duration`.
std::vector<float> tdt(std::vector<float> token_logits, std::size_t duration) {
  for (std::size_t d = 0; d < 4; ++d) token_logits.push_back(d == duration ? 5.0f : 0.0f);
  return token_logits;
}

TEST(BeamSearchFrameAdvance, DurationComesFromTheSecondToLastTokenWithTheCurrentState) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 6;
  runner.logits_for = [](const StepCall& c) {
    std::vector<float> tokens = c.frame == 0 ? logits({{1, 5.0f}}) : c.frame == 1 ? logits({{2, 5.0f}})
                                                                                   : logits({{kBlank, 5.0f}});
    // Only a step fed token 1 with state 2 (after two adopted tokens) predicts a skip of 3.
    return tdt(tokens, c.fed_token == 1 && c.state == 2.0f ? 3 : 1);
  };
  auto path = run(runner, {1, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->tokens, (Ids{1, 2}));
  EXPECT_EQ(path->frames, (Frames{0, 1}));
  const std::vector<StepCall> expected = {
      {kBlank, 0, 0}, {1, 0, 1}, {kBlank, 0, 1},  // step, probe, duration fed the blank (one token): skip 1
      {1, 1, 1},      {2, 1, 2}, {1, 1, 2},       // duration fed token 1 with the state after token 2: skip 3
      {2, 4, 2},      {2, 4, 2}, {1, 4, 2},       // blank keeps the state; skip 3 again ends the segment
  };
  ASSERT_EQ(runner.calls.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(same_call(runner.calls[i], expected[i]))
        << "call " << i << ": fed " << runner.calls[i].fed_token << " frame " << runner.calls[i].frame << " state "
        << runner.calls[i].state;
}

TEST(BeamSearchFrameAdvance, DurationIndexIsTheSkipWithAMinimumOfOne) {
  struct Case {
    std::vector<float> durations;
    std::vector<int> visited;
  };
  const Case cases[] = {
      {{5, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},  // index 0 advances 1
      {{0, 5, 0, 0}, {0, 1, 2, 3, 4, 5, 6}},
      {{0, 0, 5, 0}, {0, 2, 4, 6}},
      {{0, 0, 0, 5}, {0, 3, 6}},
      {{0, 0, 5, 5}, {0, 3, 6}},  // ties go to the highest index
  };
  for (const Case& c : cases) {
    ScriptedRunner runner(kVocab, kBlank);
    runner.frame_count = 7;
    runner.logits_for = [&](const StepCall&) {
      auto v = logits({{kBlank, 5.0f}});
      v.insert(v.end(), c.durations.begin(), c.durations.end());
      return v;
    };
    auto path = run(runner, {1, 0.0f, 1.0f});
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->tokens.empty());
    std::vector<int> visited;
    for (std::size_t i = 0; i < runner.calls.size(); i += 3) visited.push_back(runner.calls[i].frame);
    EXPECT_EQ(visited, c.visited) << ::testing::PrintToString(c.durations);
  }
}

TEST(BeamSearchEdges, EncodedLengthZeroGivesTheInitialHypothesis) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 3;
  runner.encoded_length = 0;
  auto path = run(runner, {4, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->tokens.empty());
  EXPECT_TRUE(path->frames.empty());
  EXPECT_TRUE(runner.calls.empty());
}

TEST(BeamSearchEdges, EncodedLengthBeyondTheFramesIsClamped) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 2;
  runner.encoded_length = 50;
  runner.logits_for = [](const StepCall&) { return logits({{1, 5.0f}}); };
  auto path = run(runner, {2, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(path->frames, (Frames{0, 1}));
}

TEST(BeamSearchEdges, TooFewLogitsIsAnInternalFault) {
  ScriptedRunner runner(kVocab, kBlank);
  runner.frame_count = 1;
  runner.logits_for = [](const StepCall&) { return std::vector<float>{1.0f, 2.0f}; };
  auto encoded = runner.run_encoder({});
  EXPECT_THROW((void)beam_search_with_graph(runner, *encoded, {4, 0.0f, 1.0f}, nullptr), std::logic_error);
}

TEST(BeamSearchEdges, NanLogitsDoNotBreakTheSearch) {
  ScriptedRunner runner({"<blk>", "a", "b", "c", "d", "e", "f", "g"}, kBlank);
  runner.frame_count = 4;
  runner.logits_for = [](const StepCall& c) {
    std::vector<float> v(8, 1.0f);
    if (c.frame % 2 == 0) v[static_cast<std::size_t>(c.frame) % 8] = std::nanf("");
    return v;
  };
  auto path = run(runner, {4, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  EXPECT_LE(path->tokens.size(), 4u);
}

TEST(BeamSearchEdges, NetworkFailureEndsTheCallWithItsError) {
  // Fail the first hypothesis step, the probe and the duration run in turn.
  for (int failing : {0, 1, 2, 4}) {
    ScriptedRunner runner(kVocab, kBlank);
    runner.frame_count = 3;
    runner.logits_for = [](const StepCall&) { return tdt(logits({{1, 5.0f}}), 1); };
    runner.fail_at_step = failing;
    runner.fail_at_step_error = ParakeetError::ort(6, "scripted failure");
    auto path = run(runner, {1, 0.0f, 1.0f});
    ASSERT_FALSE(path.has_value()) << "failing step " << failing;
    EXPECT_EQ(path.error().cause(), "scripted failure");
    EXPECT_EQ(runner.calls.size(), static_cast<std::size_t>(failing + 1));
  }
}

TEST(BeamSearchEdges, BeamHoldsAtMostBeamHypotheses) {
  // Every token equally likely: each frame yields beam x k candidates, of which `beam` survive.
  ScriptedRunner runner({"<blk>", "a", "b", "c", "d", "e", "f", "g"}, kBlank);
  runner.frame_count = 3;
  runner.logits_for = [](const StepCall&) { return std::vector<float>(8, 1.0f); };
  auto path = run(runner, {3, 0.0f, 1.0f});
  ASSERT_TRUE(path.has_value());
  // Frames 0, 1, 2: 1 + 3 + 3 hypothesis steps and one probe each.
  EXPECT_EQ(runner.calls.size(), 1u + 1u + 3u + 1u + 3u + 1u);
}

}  // namespace
}  // namespace quillon::parakeet
