#pragma once
// HotWordTokenizer: turns a hot word into token ids of the loaded model, by BPE merges when the model directory
// has "bpe.vocab", else by greedy longest match over the vocabulary texts.
//
// With BPE pieces the ids are positions in the BPE list (the vocabulary texts are not consulted); pieces are
// known both verbatim and with U+2581 replaced by a space. A later piece with the same text wins.
// Built per beam-search call; read-only afterwards. Not thread-safe to build, safe to read from one thread.
// Trace lines (target "quillon::engines::parakeet::tokenizer") name symbols and characters that were skipped.

#include "engines/parakeet/model/Vocabulary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon::parakeet {

class HotWordTokenizer {
 public:
  // vocab: token texts by id (U+2581 already a space); bpe: the BPE pieces in file order, when present.
  HotWordTokenizer(const std::vector<std::string>& vocab, const std::optional<std::vector<BpeEntry>>& bpe);

  // Token ids of `word` (possibly none: every symbol or character unknown).
  std::vector<uint32_t> tokenize(std::string_view word) const;

  bool uses_bpe() const { return merge_scores_.has_value(); }
  std::size_t max_piece_chars() const { return max_piece_chars_; }

 private:
  std::vector<uint32_t> tokenize_bpe(std::string_view word) const;
  std::vector<uint32_t> tokenize_longest_match(std::string_view word) const;
  void insert_piece(const std::string& piece, uint32_t id);

  std::unordered_map<std::string, uint32_t> piece_ids_;
  std::optional<std::unordered_map<std::string, float>> merge_scores_;
  std::size_t max_piece_chars_ = 1;
};

// Splits `text` into its characters (Unicode scalar values), each as its UTF-8 bytes. Each ill-formed part
// (common/Utf8.h: an overlong form, a surrogate, a cut sequence) counts as one character of its own, so no input
// is lost or read past its end.
std::vector<std::string_view> split_characters(std::string_view text);

}  // namespace quillon::parakeet
