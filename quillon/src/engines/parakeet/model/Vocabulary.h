#pragma once
// Parsers of the two vocabulary files of a model directory. Pure functions over text, so the line rules are
// tested without a model.
//
// vocab.txt: "token id" per line (see parse_vocab). bpe.vocab: "piece score" per line (see parse_bpe_vocab).

#include "common/Expected.h"
#include "engines/parakeet/model/ParakeetError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon::parakeet {

struct BpeEntry {
  std::string piece;  // verbatim, U+2581 kept
  float score = 0.0f;
};

struct Vocabulary {
  std::vector<std::string> tokens;  // by id; U+2581 turned into a space; ids without a line hold ""
  uint64_t size = 0;                // largest id + 1 (== tokens.size())
  int32_t blank_idx = 0;            // low 32 bits of the id of the last "<blk>" line
};

// Largest token id accepted. Real vocabularies hold a few thousand tokens; a bigger id is a broken file, and
// accepting it would size the table from it (2^64-1 would even wrap the size to 0).
inline constexpr uint64_t kMaxTokenId = (uint64_t{1} << 20) - 1;

// Parses the whole text of vocab.txt. Lines end at "\n" (one "\r" before it dropped), trailing Unicode white
// space is trimmed, fields are split at every single U+0020; the first field is the token, the second a decimal
// id (optional leading "+"). Lines with fewer than two fields or an unparsable id are ignored; a later line
// with the same id wins; the last "<blk>" line names the blank.
// Errors (Io): an id above kMaxTokenId; no "<blk>" line ("Missing <blk> token in vocabulary").
Expected<Vocabulary, ParakeetError> parse_vocab(std::string_view text);

// Parses the whole text of bpe.vocab: lines trimmed as above, empty lines ignored, split at the last space into
// piece and score (32-bit float, decimal syntax, "inf"/"infinity"/"nan" in any case). Lines without a space or
// with an unparsable score are ignored. Entries stay in file order.
std::vector<BpeEntry> parse_bpe_vocab(std::string_view text);

// Exposed for tests of the line rules.
std::optional<uint64_t> parse_token_id(std::string_view field);
std::optional<float> parse_score(std::string_view field);

}  // namespace quillon::parakeet
