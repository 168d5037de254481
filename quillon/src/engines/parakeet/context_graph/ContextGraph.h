#pragma once
// ContextGraph: the hot words as a token trie with failure and output links (Aho-Corasick style). Beam search
// keeps one node index per hypothesis (0 = the root, nothing matched) and asks step() for the bonus of each
// non-blank token it appends.
//
// Scores: entering a node earns its token_score (a hot word's score split evenly over its tokens); a hot word
// that ends on the output chain of the reached node adds its full output_score; a partial match that breaks off
// gives back the token scores of the nodes it falls back from, unless the fall-back reaches the root, where
// nothing is taken back. All arithmetic is single precision.
// Immutable after build(); step() is const and may be called from any thread.

#include "engines/parakeet/context_graph/HotWord.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon::parakeet {

using ContextNodeIndex = uint64_t;

struct ContextNode {
  std::optional<ContextNodeIndex> output;  // nearest node on the failure chain (not this one) ending a hot word
  std::unordered_map<uint32_t, ContextNodeIndex> children;
  ContextNodeIndex fail = 0;
  float token_score = 0.0f;   // boost for entering this node
  float output_score = 0.0f;  // full score of the hot word ending here
  bool is_end = false;
};

class ContextGraph {
 public:
  // Inserts the hot words in order (a later hot word through a shared prefix overwrites token scores); absent
  // when no hot word has token ids.
  static std::optional<ContextGraph> build(const std::vector<HotWord>& hot_words);

  // From `state` with `token`: the next state and the bonus (negative only for a fall-back that stops short of
  // the root). Precondition: state < nodes().size().
  std::pair<ContextNodeIndex, float> step(ContextNodeIndex state, uint32_t token) const;

  const std::vector<ContextNode>& nodes() const { return nodes_; }
  // Node reached from the root by `tokens`, when the trie has that path (for tests and diagnostics).
  std::optional<ContextNodeIndex> find(const std::vector<uint32_t>& tokens) const;

 private:
  std::vector<ContextNode> nodes_;
};

// The whole hot-word preparation of one beam-search call: tokenizer from the model's vocabularies, every entry
// tokenised in order, the graph built. Absent when `entries` is empty or no entry yields token ids.
std::optional<ContextGraph> build_hot_word_graph(const std::vector<std::string>& entries,
                                                 const std::vector<std::string>& vocab,
                                                 const std::optional<std::vector<BpeEntry>>& bpe_vocab,
                                                 float hot_word_weight);

}  // namespace quillon::parakeet
