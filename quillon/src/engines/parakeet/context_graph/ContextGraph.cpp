/*
 * Builds a token trie from hot words and scores each appended token against it. build() inserts
 * every path first and links the nodes in a second pass, because the link search needs finished
 * child maps. step() only reads those links, so the node index it returns is the whole match state
 * a caller carries. build_hot_word_graph() leads from raw entry strings through the tokenizer to
 * build().
 */
#include "engines/parakeet/context_graph/ContextGraph.h"

#include <deque>

namespace quillon::parakeet {

std::optional<ContextGraph> ContextGraph::build(const std::vector<HotWord>& hot_words) {
  ContextGraph graph;
  std::vector<ContextNode>& nodes = graph.nodes_;
  nodes.emplace_back();

  for (const HotWord& word : hot_words) {
    // Skipping an empty id list keeps the division below away from zero.
    if (word.token_ids.empty()) continue;
    const float per_token = word.score / static_cast<float>(word.token_ids.size());
    ContextNodeIndex at = 0;
    for (std::size_t i = 0; i < word.token_ids.size(); ++i) {
      const uint32_t token = word.token_ids[i];
      auto found = nodes[at].children.find(token);
      ContextNodeIndex next;
      if (found != nodes[at].children.end()) {
        next = found->second;
      } else {
        next = nodes.size();
        nodes[at].children.emplace(token, next);
        nodes.emplace_back();  // invalidates references into `nodes`; none is held across this line
      }
      // Existing nodes are rewritten too: after {5} with score 2, inserting {5, 6} with score 6
      // raises node 5 from 2 to 3, while its output_score stays 2.
      nodes[next].token_score = per_token;
      if (i + 1 == word.token_ids.size()) {
        nodes[next].is_end = true;
        nodes[next].output_score = word.score;
      }
      at = next;
    }
  }
  if (nodes.size() < 2) return std::nullopt;

  // Failure and output links, breadth first: a node's links depend only on nodes nearer the root.
  std::deque<ContextNodeIndex> queue;
  for (const auto& [token, child] : nodes[0].children) {
    nodes[child].fail = 0;
    queue.push_back(child);
  }
  while (!queue.empty()) {
    const ContextNodeIndex u = queue.front();
    queue.pop_front();
    for (const auto& [token, v] : nodes[u].children) {
      queue.push_back(v);
      ContextNodeIndex f = nodes[u].fail;
      ContextNodeIndex target = 0;
      // Climbs the parent's failure chain until a node has a child for token. With {1, 2, 3} and
      // {2, 3}, node 1-2 fails to node 2, so node 1-2-3 fails to 2-3. The root fails to itself,
      // hence the explicit stop at 0.
      while (true) {
        auto hit = nodes[f].children.find(token);
        if (hit != nodes[f].children.end()) {
          target = hit->second;
          break;
        }
        if (f == 0) break;
        f = nodes[f].fail;
      }
      nodes[v].fail = target;
      nodes[v].output = nodes[target].is_end ? std::optional<ContextNodeIndex>(target) : nodes[target].output;
    }
  }
  return graph;
}

std::pair<ContextNodeIndex, float> ContextGraph::step(ContextNodeIndex state, uint32_t token) const {
  float bonus = 0.0f;
  ContextNodeIndex n = state;
  while (true) {
    const ContextNode& node = nodes_[n];
    if (auto hit = node.children.find(token); hit != node.children.end()) {
      const ContextNodeIndex reached = hit->second;
      bonus += nodes_[reached].token_score;
      // The reached node's own output_score is not added; its word is paid through token scores
      // along the path.
      for (auto o = nodes_[reached].output; o; o = nodes_[*o].output) bonus += nodes_[*o].output_score;
      return {reached, bonus};
    }
    // A miss at the root discards the deductions made on the way, but a hit there keeps them:
    // leaving a node worth 1.5 for a root child worth 2 yields 0.5.
    if (n == 0) return {0, 0.0f};
    bonus -= node.token_score;
    n = node.fail;
  }
}

std::optional<ContextNodeIndex> ContextGraph::find(const std::vector<uint32_t>& tokens) const {
  ContextNodeIndex at = 0;
  for (uint32_t token : tokens) {
    auto hit = nodes_[at].children.find(token);
    if (hit == nodes_[at].children.end()) return std::nullopt;
    at = hit->second;
  }
  return at;
}

std::optional<ContextGraph> build_hot_word_graph(const std::vector<std::string>& entries,
                                                 const std::vector<std::string>& vocab,
                                                 const std::optional<std::vector<BpeEntry>>& bpe_vocab,
                                                 float hot_word_weight) {
  if (entries.empty()) return std::nullopt;
  const HotWordTokenizer tokenizer(vocab, bpe_vocab);
  std::vector<HotWord> hot_words;
  for (const std::string& entry : entries)
    if (auto word = tokenize_hot_word(entry, tokenizer, hot_word_weight)) hot_words.push_back(std::move(*word));
  return ContextGraph::build(hot_words);
}

}  // namespace quillon::parakeet
