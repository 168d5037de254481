#include "engines/parakeet/beam_search/BeamSearch.h"

#include "engines/parakeet/beam_search/Hypothesis.h"
#include "engines/parakeet/beam_search/LogSoftmax.h"
#include "engines/parakeet/engine/GreedyDecoder.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <stdexcept>

namespace quillon::parakeet {
namespace {

// A candidate refers to its parent hypothesis instead of copying it; only the kept ones are materialised.
struct Candidate {
  std::size_t parent;
  uint32_t token;
  bool blank;
  double score;
  double context_score;
  ContextNodeIndex context_node;

  double total() const { return score + context_score; }
};

// The first k ids by log-probability, highest first, equal values in ascending id order: the head of a stable
// descending sort, kept by insertion in one pass over the vocabulary (k is the beam, far smaller than the
// vocabulary). A NaN ranks below every number.
void top_k(const std::vector<float>& logp, std::size_t k, std::vector<uint32_t>& order) {
  const auto key = [&](uint32_t id) {
    const float v = logp[id];
    return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v;
  };
  order.clear();
  if (k == 0) return;
  float worst = 0.0f;  // key of order.back() once k ids are kept
  for (uint32_t id = 0; id < logp.size(); ++id) {
    const float v = key(id);
    // Ids arrive in ascending order, so an equal value never displaces one already kept.
    if (order.size() == k) {
      if (!(v > worst)) continue;
      order.pop_back();
    }
    auto pos = order.end();
    while (pos != order.begin() && v > key(*(pos - 1))) --pos;
    order.insert(pos, id);
    if (order.size() == k) worst = key(order.back());
  }
}

void require_vocab_logits(const DecoderStep& step, std::size_t vocab_size) {
  if (step.logits.data.size() < vocab_size)
    throw std::logic_error(fmt::format("decoder step yielded {} logits for a vocabulary of {}",
                                       step.logits.data.size(), vocab_size));
}

}  // namespace

ParakeetResult<TokenPath> beam_search(ModelRunner& runner, const EncoderOutput& encoded,
                                      const TranscribeParams& params) {
  const std::optional<ContextGraph> graph =
      params.hot_words.empty()
          ? std::nullopt
          : build_hot_word_graph(params.hot_words, runner.vocab(), runner.bpe_vocab(), params.hot_word_weight);
  const BeamOptions options{params.beam_size, params.blank_penalty, params.temperature};
  return beam_search_with_graph(runner, encoded, options, graph ? &*graph : nullptr);
}

ParakeetResult<TokenPath> beam_search_with_graph(ModelRunner& runner, const EncoderOutput& encoded,
                                                 const BeamOptions& options, const ContextGraph* graph) {
  const std::size_t beam = static_cast<std::size_t>(std::max<uint64_t>(options.beam_size, 1));
  const float temperature = options.temperature > 0.0f ? options.temperature : 1.0f;
  const std::size_t vocab_size = static_cast<std::size_t>(runner.vocab_size());
  const std::size_t k = std::min(beam, vocab_size);
  const uint32_t blank = static_cast<uint32_t>(runner.blank_idx());

  const int64_t declared = encoded.lengths.data.empty() ? 0 : encoded.lengths.data[0];
  const std::size_t frame_count =
      std::min<std::size_t>(declared < 0 ? 0 : static_cast<std::size_t>(declared), encoded.frame_count());

  auto initial = runner.initial_decoder_state();
  if (!initial) return unexpected(std::move(initial).error());
  std::vector<Hypothesis> hyps(1);
  hyps[0].state = std::make_shared<const DecoderState>(std::move(*initial));

  std::vector<Candidate> candidates;
  candidates.reserve(beam + beam * beam);
  std::vector<std::shared_ptr<const DecoderState>> next_states;
  std::vector<Hypothesis> next_hyps;
  std::vector<float> logp;
  std::vector<uint32_t> order;
  order.reserve(k);
  DecoderStep step;
  // Every state a step produced and the beam kept. One that no hypothesis holds any more (only the pool does)
  // trades buffers with the next kept step, so steps reuse a few buffers instead of allocating new ones.
  std::vector<std::shared_ptr<DecoderState>> state_pool;
  const auto keep_step_state = [&]() -> std::shared_ptr<const DecoderState> {
    for (const auto& pooled : state_pool)
      if (pooled.use_count() == 1) {
        std::swap(*pooled, step.next_state);
        return pooled;
      }
    state_pool.push_back(std::make_shared<DecoderState>(std::move(step.next_state)));
    return state_pool.back();
  };

  std::size_t t = 0;
  while (t < frame_count) {
    const std::span<const float> frame = encoded.frame(0, t);
    candidates.clear();
    next_states.assign(hyps.size(), nullptr);
    for (Hypothesis& old : next_hyps) old.state.reset();  // the previous beam's states go back to the pool

    for (std::size_t i = 0; i < hyps.size(); ++i) {
      const Hypothesis& h = hyps[i];
      if (auto r = runner.run_decoder_joint(h.tokens, *h.state, frame, step); !r)
        return unexpected(std::move(r).error());
      require_vocab_logits(step, vocab_size);

      log_softmax(std::span<const float>(step.logits.data).first(vocab_size), temperature, logp);
      if (options.blank_penalty > 0.0f && blank < vocab_size) logp[blank] -= options.blank_penalty;
      top_k(logp, k, order);

      for (uint32_t id : order) {
        const double lp = static_cast<double>(logp[id]);
        if (id == blank) {
          candidates.push_back({i, id, true, h.score + lp, h.context_score, h.context_node});
          continue;
        }
        Candidate c{i, id, false, h.score + lp, h.context_score, h.context_node};
        if (graph) {
          const auto [node, bonus] = graph->step(h.context_node, id);
          c.context_node = node;
          c.context_score = h.context_score + static_cast<double>(bonus);
        }
        if (!next_states[i]) next_states[i] = keep_step_state();
        candidates.push_back(c);
      }
    }

    // A NaN total (from NaN logits) ranks last instead of breaking the ordering the sort relies on.
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
      const double ta = a.total(), tb = b.total();
      return std::isnan(tb) ? !std::isnan(ta) : ta > tb;
    });
    if (candidates.size() > beam) candidates.resize(beam);
    if (candidates.empty()) throw std::logic_error("beam should not be empty");

    // Written over the previous beam's hypotheses, whose token and frame buffers are reused.
    next_hyps.resize(candidates.size());
    for (std::size_t j = 0; j < candidates.size(); ++j) {
      const Candidate& c = candidates[j];
      const Hypothesis& parent = hyps[c.parent];
      Hypothesis& h = next_hyps[j];
      h.tokens.assign(parent.tokens.begin(), parent.tokens.end());
      h.frames.assign(parent.frames.begin(), parent.frames.end());
      if (c.blank) {
        h.state = parent.state;
      } else {
        h.tokens.push_back(c.token);
        h.frames.push_back(t);
        h.state = next_states[c.parent];
      }
      h.score = c.score;
      h.context_score = c.context_score;
      h.context_node = c.context_node;
    }
    std::swap(hyps, next_hyps);

    // Frame advance, shared by the whole beam and decided by its best hypothesis.
    const Hypothesis& best = hyps.front();
    if (auto r = runner.run_decoder_joint(best.tokens, *best.state, frame, step); !r)
      return unexpected(std::move(r).error());
    std::size_t skip = 1;
    if (step.logits.data.size() > vocab_size) {
      const std::span<const uint32_t> fed = best.tokens.size() >= 2
                                                ? std::span<const uint32_t>(best.tokens).first(best.tokens.size() - 1)
                                                : std::span<const uint32_t>();
      if (auto r = runner.run_decoder_joint(fed, *best.state, frame, step); !r)
        return unexpected(std::move(r).error());
      if (step.logits.data.size() > vocab_size) {
        const std::size_t d = argmax_last(std::span<const float>(step.logits.data).subspan(vocab_size), 0);
        skip = d > 1 ? d : 1;
      }
    }
    t += skip;
  }

  if (hyps.empty()) throw std::logic_error("beam should not be empty");
  std::size_t winner = 0;
  for (std::size_t i = 1; i < hyps.size(); ++i)
    if (hyps[i].total() >= hyps[winner].total()) winner = i;
  return TokenPath{std::move(hyps[winner].tokens), std::move(hyps[winner].frames)};
}

}  // namespace quillon::parakeet
