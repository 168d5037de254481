#include "engines/parakeet/beam_search/BeamSearch.h"

#include "engines/parakeet/beam_search/Hypothesis.h"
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

// Log-probabilities of the first V logits divided by `temperature`, in single precision.
void log_softmax(std::span<const float> logits, float temperature, std::vector<float>& out) {
  out.resize(logits.size());
  float m = -std::numeric_limits<float>::infinity();
  for (std::size_t i = 0; i < logits.size(); ++i) {
    out[i] = logits[i] / temperature;
    m = std::max(m, out[i]);
  }
  float s = 0.0f;
  for (float x : out) s += std::exp(x - m);
  const float lse = m + std::log(s);
  for (float& x : out) x -= lse;
}

// The first k ids by log-probability, highest first, equal values in ascending id order: the head of a stable
// descending sort, without sorting the whole vocabulary. A NaN ranks below every number.
void top_k(const std::vector<float>& logp, std::size_t k, std::vector<uint32_t>& order) {
  order.resize(logp.size());
  std::iota(order.begin(), order.end(), 0u);
  const auto key = [&](uint32_t id) {
    const float v = logp[id];
    return std::isnan(v) ? -std::numeric_limits<float>::infinity() : v;
  };
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(k), order.end(),
                    [&](uint32_t a, uint32_t b) {
                      const float ka = key(a), kb = key(b);
                      return ka > kb || (ka == kb && a < b);
                    });
  order.resize(k);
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
  DecoderStep step;

  std::size_t t = 0;
  while (t < frame_count) {
    const std::span<const float> frame = encoded.frame(0, t);
    candidates.clear();
    next_states.assign(hyps.size(), nullptr);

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
        if (!next_states[i]) next_states[i] = std::make_shared<const DecoderState>(std::move(step.next_state));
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

    next_hyps.clear();
    for (const Candidate& c : candidates) {
      const Hypothesis& parent = hyps[c.parent];
      Hypothesis h;
      h.tokens = parent.tokens;
      h.frames = parent.frames;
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
      next_hyps.push_back(std::move(h));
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
