#include "engines/parakeet/engine/GreedyDecoder.h"

#include "log/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace quillon::parakeet {
namespace {
constexpr const char* kTarget = "quillon::engines::parakeet::model";
}

std::size_t argmax_last(std::span<const float> values, std::size_t fallback) {
  if (values.empty()) return fallback;
  // The same index as keeping the last value >= the best so far, in two passes without a loop-carried index
  // (this runs over the whole vocabulary every decoder step). A NaN never compares >=, so it is never chosen,
  // and one in the first place is never displaced.
  if (std::isnan(values[0])) return 0;
  float best = values[0];
  for (float v : values) best = v > best ? v : best;
  std::size_t i = values.size() - 1;
  while (values[i] != best) --i;
  return i;
}

ParakeetResult<TokenPath> greedy_decode(ModelRunner& runner, const EncoderOutput& encoded, std::size_t row) {
  TokenPath path;
  const int64_t declared = row < encoded.lengths.data.size() ? encoded.lengths.data[row] : 0;
  // A length beyond the frames actually present would read past the array.
  const std::size_t frame_count =
      std::min<std::size_t>(declared < 0 ? 0 : static_cast<std::size_t>(declared), encoded.frame_count());
  if (frame_count == 0) return path;

  auto initial = runner.initial_decoder_state();
  if (!initial) return unexpected(std::move(initial).error());
  DecoderState state = std::move(*initial);
  DecoderStep step;
  const uint64_t vocab_size = runner.vocab_size();
  const auto blank = static_cast<std::size_t>(static_cast<uint32_t>(runner.blank_idx()));

  // Read once per segment: the filter check takes the logger's lock, and this loop runs per decoder step.
  const bool trace = log::enabled(log::Level::Trace, kTarget);
  std::size_t t = 0;
  int emitted = 0;
  while (t < frame_count) {
    if (auto r = runner.run_decoder_joint(path.tokens, state, encoded.frame(row, t), step); !r)
      return unexpected(std::move(r).error());

    const std::span<const float> logits(step.logits.data);
    const std::size_t n = logits.size();
    std::span<const float> token_logits = logits;
    std::span<const float> duration_logits;
    if (n > vocab_size) {
      if (trace) QLOG_TRACE(kTarget, "TDT model detected: splitting {} logits into vocab({}) + duration", n, vocab_size);
      token_logits = logits.first(static_cast<std::size_t>(vocab_size));
      duration_logits = logits.subspan(static_cast<std::size_t>(vocab_size));
    }

    const std::size_t k = argmax_last(token_logits, blank);
    if (k != blank) {
      std::swap(state, step.next_state);  // adopt; the old buffers are reused by the next step
      path.tokens.push_back(static_cast<uint32_t>(k));
      path.frames.push_back(t);
      if (++emitted < kMaxSymbolsPerFrame) continue;
    }

    std::size_t skip = 1;
    if (!duration_logits.empty()) {
      const std::size_t d = argmax_last(duration_logits, 0);
      skip = d > 1 ? d : 1;
      if (trace) QLOG_TRACE(kTarget, "TDT duration: predicted {} frames at t={}", skip, t);
    }
    emitted = 0;
    t += skip;
  }
  return path;
}

}  // namespace quillon::parakeet
