// The hot-word graph: trie scores, failure and output links, and the bonuses of step().
#include "engines/parakeet/context_graph/ContextGraph.h"

#include <gtest/gtest.h>

namespace quillon::parakeet {
namespace {

using Ids = std::vector<uint32_t>;

HotWord word(Ids ids, float score) { return HotWord{"w", std::move(ids), score}; }

ContextGraph graph_of(std::vector<HotWord> words) {
  auto graph = ContextGraph::build(words);
  EXPECT_TRUE(graph.has_value());
  return graph ? std::move(*graph) : ContextGraph();
}

// Steps through `tokens` from the root; returns each bonus and the final state.
std::pair<std::vector<float>, ContextNodeIndex> walk(const ContextGraph& g, const Ids& tokens) {
  std::vector<float> bonuses;
  ContextNodeIndex state = 0;
  for (uint32_t t : tokens) {
    auto [next, bonus] = g.step(state, t);
    bonuses.push_back(bonus);
    state = next;
  }
  return {bonuses, state};
}

TEST(ContextGraphBuild, LaterHotWordOverwritesSharedPrefixScore) {
  const ContextGraph g = graph_of({word({7}, 2.0f), word({7, 9}, 3.0f)});
  const ContextNode& a = g.nodes()[*g.find({7})];
  const ContextNode& b = g.nodes()[*g.find({7, 9})];
  EXPECT_FLOAT_EQ(a.token_score, 1.5f);
  EXPECT_TRUE(a.is_end);
  EXPECT_FLOAT_EQ(a.output_score, 2.0f);
  EXPECT_FLOAT_EQ(b.token_score, 1.5f);
  EXPECT_TRUE(b.is_end);
  EXPECT_FLOAT_EQ(b.output_score, 3.0f);
}

TEST(ContextGraphBuild, NothingToInsertGivesNoGraph) {
  EXPECT_FALSE(ContextGraph::build({}).has_value());
  EXPECT_FALSE(ContextGraph::build({HotWord{"empty", {}, 3.0f}}).has_value());
}

TEST(ContextGraphBuild, FailureAndOutputLinks) {
  const ContextGraph g = graph_of({word({5, 6}, 2.0f), word({6}, 4.0f)});
  const ContextNode& n56 = g.nodes()[*g.find({5, 6})];
  EXPECT_EQ(n56.fail, *g.find({6}));
  EXPECT_EQ(n56.output, g.find({6}));
  // Children of the root fail to the root and have no output even when they end a hot word.
  EXPECT_EQ(g.nodes()[*g.find({6})].fail, 0u);
  EXPECT_FALSE(g.nodes()[*g.find({6})].output.has_value());
}

struct WalkCase {
  const char* name;
  std::vector<HotWord> words;
  Ids tokens;
  std::vector<float> bonuses;
  Ids final_path;  // empty: the root
};

class ContextGraphWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ContextGraphWalk, BonusesAndFinalState) {
  const WalkCase& c = GetParam();
  const ContextGraph g = graph_of(c.words);
  auto [bonuses, state] = walk(g, c.tokens);
  ASSERT_EQ(bonuses.size(), c.bonuses.size());
  for (std::size_t i = 0; i < bonuses.size(); ++i) EXPECT_FLOAT_EQ(bonuses[i], c.bonuses[i]) << "step " << i;
  EXPECT_EQ(state, c.final_path.empty() ? 0u : *g.find(c.final_path));
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ContextGraphWalk,
    ::testing::Values(
        WalkCase{"FullMatch", {word({1, 2, 3}, 3.0f)}, {1, 2, 3}, {1, 1, 1}, {1, 2, 3}},
        // Breaking off back to the root takes nothing back.
        WalkCase{"BreakOffToRoot", {word({1, 2, 3}, 3.0f)}, {1, 2, 5}, {1, 1, 0}, {}},
        WalkCase{"FallBackIntoOtherWord", {word({1, 2, 3}, 3.0f), word({2, 4}, 2.0f)}, {1, 2, 4}, {1, 1, 0}, {2, 4}},
        // A fall-back that stops short of the root keeps its penalty: -1 for leaving [1,2], +0.5 for [2,4].
        WalkCase{"FallBackKeepsPenalty", {word({1, 2, 3}, 3.0f), word({2, 4}, 1.0f)}, {1, 2, 4}, {1, 1, -0.5f},
                 {2, 4}},
        WalkCase{"ShorterWordOnOutputLink", {word({5, 6}, 2.0f), word({6}, 4.0f)}, {5, 6}, {1, 5}, {5, 6}},
        // Output links chain: [1,2,3] -> [2,3] -> [3].
        WalkCase{"OutputChain", {word({1, 2, 3}, 3.0f), word({2, 3}, 4.0f), word({3}, 5.0f)}, {1, 2, 3},
                 {1, 1, 1 + 4 + 5}, {1, 2, 3}},
        WalkCase{"UnknownTokenAtRoot", {word({1}, 2.0f)}, {9, 1}, {0, 2}, {1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContextGraphWalk, HotWordReachedAgainAfterBreakOff) {
  const ContextGraph g = graph_of({word({1, 2}, 2.0f)});
  auto [bonuses, state] = walk(g, {1, 1, 2});
  // The second 1 falls back from [1] (-1) to the root and enters [1] again (+1).
  EXPECT_EQ(bonuses, (std::vector<float>{1, 0, 1}));
  EXPECT_EQ(state, *g.find({1, 2}));
}

TEST(HotWordGraph, BuiltFromEntriesAndVocabulary) {
  const std::vector<std::string> vocab = {"<blk>", "ku", "be", "x"};
  EXPECT_FALSE(build_hot_word_graph({}, vocab, std::nullopt, 1.0f).has_value());
  EXPECT_FALSE(build_hot_word_graph({"zzz", ":3"}, vocab, std::nullopt, 1.0f).has_value());

  auto g = build_hot_word_graph({"zzz", "kube:4", "x"}, vocab, std::nullopt, 1.0f);
  ASSERT_TRUE(g.has_value());
  auto [bonuses, state] = walk(*g, {1, 2});
  EXPECT_EQ(bonuses, (std::vector<float>{2, 2}));
  EXPECT_TRUE(g->nodes()[state].is_end);
  EXPECT_FLOAT_EQ(g->step(0, 3).second, 1.0f);  // "x" with the default weight
}

}  // namespace
}  // namespace quillon::parakeet
