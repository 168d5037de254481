#pragma once
// HotWord: one usable hot-word entry, and the parsing of a "word" or "word:score" entry into it.

#include "engines/parakeet/context_graph/HotWordTokenizer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::parakeet {

struct HotWord {
  std::string text;                // the word part of the entry, untrimmed, letter case kept
  std::vector<uint32_t> token_ids;  // never empty
  float score = 0.0f;              // total boost
};

// Splits `entry` at its last ':' into word and score; a missing or unparsable score is `default_score`.
struct HotWordEntry {
  std::string word;
  float score = 0.0f;
};
HotWordEntry parse_hot_word_entry(std::string_view entry, float default_score);

// The entry tokenised; nothing (with a warning naming the word) when it yields no token ids.
// Logs at debug "Hot word '{}' -> {} tokens, score={}" (target "quillon::engines::parakeet::engine").
std::optional<HotWord> tokenize_hot_word(std::string_view entry, const HotWordTokenizer& tokenizer,
                                         float hot_word_weight);

}  // namespace quillon::parakeet
