/*
 * Splits a hot-word entry into text and score, then turns the text into token ids, dropping
 * entries that give none. The weight passed in serves as the score when the entry carries no
 * usable one.
 */
#include "engines/parakeet/context_graph/HotWord.h"

#include "engines/parakeet/model/Vocabulary.h"
#include "log/Log.h"

namespace quillon::parakeet {
namespace {
constexpr std::string_view kTarget = "quillon::engines::parakeet::engine";
}

HotWordEntry parse_hot_word_entry(std::string_view entry, float default_score) {
  const std::size_t colon = entry.rfind(':');
  if (colon == std::string_view::npos) return {std::string(entry), default_score};
  // Text after the last colon leaves the word even if it does not parse; "a:b:3" splits into "a:b"
  // and "3".
  const std::optional<float> score = parse_score(entry.substr(colon + 1));
  return {std::string(entry.substr(0, colon)), score.value_or(default_score)};
}

std::optional<HotWord> tokenize_hot_word(std::string_view entry, const HotWordTokenizer& tokenizer,
                                         float hot_word_weight) {
  HotWordEntry parsed = parse_hot_word_entry(entry, hot_word_weight);
  std::vector<uint32_t> ids = tokenizer.tokenize(parsed.word);
  if (ids.empty()) {
    QLOG_WARN(kTarget, "Hot word '{}' produced no tokens, skipping", parsed.word);
    return std::nullopt;
  }
  // Must log before the return below moves the word and ids away.
  QLOG_DEBUG(kTarget, "Hot word '{}' -> {} tokens, score={}", parsed.word, ids.size(), parsed.score);
  return HotWord{std::move(parsed.word), std::move(ids), parsed.score};
}

}  // namespace quillon::parakeet
