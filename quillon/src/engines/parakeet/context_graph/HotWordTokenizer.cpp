/*
 * Converts a word to token ids in one of two ways, fixed at construction: merging by score when a
 * BPE list is given, otherwise greedy longest match over the vocabulary. Both look pieces up in
 * the same id map, which insert_piece() fills. Text that matches no piece is dropped with a trace
 * message, so the result can cover only part of the word or be empty.
 */
#include "engines/parakeet/context_graph/HotWordTokenizer.h"

#include "common/Utf8.h"
#include "log/Log.h"

#include <algorithm>
#include <limits>

namespace quillon::parakeet {
namespace {

constexpr std::string_view kTarget = "quillon::engines::parakeet::tokenizer";
constexpr std::string_view kWordStart = "\u2581";

std::string replace_word_start(const std::string& piece) {
  std::string out;
  out.reserve(piece.size());
  for (std::size_t i = 0; i < piece.size();) {
    if (piece.compare(i, kWordStart.size(), kWordStart) == 0) {
      out += ' ';
      i += kWordStart.size();
    } else {
      out += piece[i++];
    }
  }
  return out;
}

}  // namespace

// The views point into text, so its storage must outlive them.
std::vector<std::string_view> split_characters(std::string_view text) {
  std::vector<std::string_view> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = i;
    utf8::next_code_point(text, i);
    out.push_back(text.substr(start, i - start));
  }
  return out;
}

void HotWordTokenizer::insert_piece(const std::string& piece, uint32_t id) {
  // Counted in characters, not bytes, because tokenize_longest_match() uses it to cap its window.
  max_piece_chars_ = std::max(max_piece_chars_, split_characters(piece).size());
  piece_ids_[piece] = id;
  if (std::string spaced = replace_word_start(piece); spaced != piece) piece_ids_[std::move(spaced)] = id;
}

HotWordTokenizer::HotWordTokenizer(const std::vector<std::string>& vocab,
                                   const std::optional<std::vector<BpeEntry>>& bpe) {
  // Ids are list positions, so with a BPE list they index that list and vocab is not read. The
  // presence of merge_scores_ is also what tokenize() checks to pick the method.
  if (bpe) {
    merge_scores_.emplace();
    piece_ids_.reserve(bpe->size() * 2);
    merge_scores_->reserve(bpe->size());
    for (std::size_t i = 0; i < bpe->size(); ++i) {
      const BpeEntry& entry = (*bpe)[i];
      insert_piece(entry.piece, static_cast<uint32_t>(i));
      (*merge_scores_)[entry.piece] = entry.score;
    }
  } else {
    piece_ids_.reserve(vocab.size());
    for (std::size_t i = 0; i < vocab.size(); ++i) insert_piece(vocab[i], static_cast<uint32_t>(i));
  }
}

std::vector<uint32_t> HotWordTokenizer::tokenize(std::string_view word) const {
  return merge_scores_ ? tokenize_bpe(word) : tokenize_longest_match(word);
}

std::vector<uint32_t> HotWordTokenizer::tokenize_bpe(std::string_view word) const {
  std::string text(kWordStart);
  text += word;
  std::vector<std::string> symbols;
  for (std::string_view c : split_characters(text)) symbols.emplace_back(c);

  // Merge the best-scoring adjacent pair until none is a known piece; among equal scores the leftmost wins.
  std::string pair;
  while (symbols.size() >= 2 && !merge_scores_->empty()) {
    float best = -std::numeric_limits<float>::infinity();
    std::size_t best_at = symbols.size();
    for (std::size_t i = 0; i + 1 < symbols.size(); ++i) {
      pair.assign(symbols[i]).append(symbols[i + 1]);
      auto it = merge_scores_->find(pair);
      if (it != merge_scores_->end() && it->second > best) {
        best = it->second;
        best_at = i;
      }
    }
    // best_at still holds its out-of-range start value when no pair qualified.
    if (best_at == symbols.size()) break;
    symbols[best_at] += symbols[best_at + 1];
    symbols.erase(symbols.begin() + static_cast<std::ptrdiff_t>(best_at) + 1);
  }

  std::vector<uint32_t> ids;
  // Merged symbols are always found, since every merge key was also inserted as a piece; only
  // unmerged single characters can be missing.
  for (const std::string& symbol : symbols) {
    if (auto it = piece_ids_.find(symbol); it != piece_ids_.end())
      ids.push_back(it->second);
    else
      QLOG_TRACE(kTarget, "BPE: token '{}' not found in vocabulary, skipping", symbol);
  }
  return ids;
}

std::vector<uint32_t> HotWordTokenizer::tokenize_longest_match(std::string_view word) const {
  const std::vector<std::string_view> chars = split_characters(word);
  const std::size_t m = chars.size();
  std::vector<uint32_t> ids;
  std::string candidate;
  std::string marked;
  for (std::size_t p = 0; p < m;) {
    const bool at_word_start = p == 0 || chars[p - 1] == " ";
    bool taken = false;
    for (std::size_t len = std::min(m - p, max_piece_chars_); len >= 1 && !taken; --len) {
      // Characters are views into `word`, so c[p..p+len) is one contiguous run of it.
      const char* begin = chars[p].data();
      const char* end = chars[p + len - 1].data() + chars[p + len - 1].size();
      candidate.assign(begin, end);
      auto it = piece_ids_.find(candidate);
      // The plain spelling wins over the marked one at equal length, but a longer marked piece
      // beats a shorter plain one.
      if (it == piece_ids_.end() && at_word_start) {
        marked.assign(kWordStart).append(candidate);
        it = piece_ids_.find(marked);
      }
      if (it != piece_ids_.end()) {
        ids.push_back(it->second);
        p += len;
        taken = true;
      }
    }
    // Stepping over one character guarantees progress when nothing matches.
    if (!taken) {
      QLOG_TRACE(kTarget, "Tokenizer: skipping unrecognized character '{}'", chars[p]);
      ++p;
    }
  }
  return ids;
}

}  // namespace quillon::parakeet
