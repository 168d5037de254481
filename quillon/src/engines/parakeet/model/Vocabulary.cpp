/*
 * Turns the text of the two vocabulary files into tables. Both parsers share one line splitter,
 * which hands them trimmed views into the caller's text, and each passes its numeric field to a
 * strict number parser that must consume the whole field. Lines that do not fit are skipped
 * silently. The token table is built in two passes, because its size is known only after the
 * largest id has been seen; the piece list is filled directly.
 */
#include "engines/parakeet/model/Vocabulary.h"

#include "engines/parakeet/model/Utf8.h"

#include <cctype>
#include <charconv>
#include <fmt/format.h>
#include <limits>

namespace quillon::parakeet {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581

// Calls `f` with every line, cut at "\n", one "\r" before it dropped, trailing white space trimmed.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // A final "\n" produces no extra empty line, but blank lines inside do reach `f`: "a\n\nb\n"
  // gives "a", "" and "b".
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    f(trim_white_space_end(line));
  }
}

// Each three-byte marker becomes one space, so the reserved input size is enough for the result.
std::string replace_word_start(std::string_view token) {
  std::string out;
  out.reserve(token.size());
  size_t pos = 0;
  while (true) {
    const size_t hit = token.find(kWordStart, pos);
    if (hit == std::string_view::npos) break;
    out.append(token.substr(pos, hit - pos));
    out.push_back(' ');
    pos = hit + kWordStart.size();
  }
  out.append(token.substr(pos));
  return out;
}

// Only `a` is lowered, so `b` must already be lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  return true;
}

}  // namespace

std::optional<uint64_t> parse_token_id(std::string_view field) {
  // from_chars does not accept a plus sign, so one is removed here; "+12" gives 12, while "++1"
  // and "-1" fail.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return std::nullopt;
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  // Comparing `end` rejects trailing characters such as "12x"; a number that overflows 64 bits
  // also gives nullopt.
  if (ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

// The sign is taken off first and applied at the end, so the range handling between deals only
// with magnitudes and "-inf" needs no case of its own.
std::optional<float> parse_score(std::string_view field) {
  bool negative = false;
  if (!field.empty() && (field.front() == '+' || field.front() == '-')) {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return std::nullopt;
  float value = 0.0f;
  if (iequals(field, "inf") || iequals(field, "infinity")) {
    value = std::numeric_limits<float>::infinity();
  } else if (iequals(field, "nan")) {
    value = std::numeric_limits<float>::quiet_NaN();
  } else {
    // from_chars also takes "nan(...)", hex is off in general format; both signs were consumed above, so a
    // second sign fails here.
    if (field.front() == '+' || field.front() == '-') return std::nullopt;
    if (field.find('(') != std::string_view::npos) return std::nullopt;
    const char* first = field.data();
    const char* last = first + field.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // Checked before the range error, because from_chars still reports where the number ended when
    // it does not fit; trailing characters are thus rejected in both cases.
    if (end != last) return std::nullopt;
    if (ec == std::errc::result_out_of_range) {
      // Beyond float's range: round through double the way ordinary decimal parsing does (overflow to
      // infinity, underflow towards zero).
      double wide = 0.0;
      const auto [wend, wec] = std::from_chars(first, last, wide, std::chars_format::general);
      if (wec == std::errc() && wend == last) {
        // For example "1e39" fits a double but not a float and becomes infinity, while "1e-50"
        // casts to 0.
        value = wide > std::numeric_limits<float>::max() ? std::numeric_limits<float>::infinity()
                                                          : static_cast<float>(wide);
      } else {
        // Not even a double holds the value, so the exponent's sign decides: "1e-400" becomes 0
        // and "1e400" infinity.
        const auto epos = field.find_first_of("eE");
        const bool tiny = epos != std::string_view::npos && field.substr(epos + 1).starts_with("-");
        value = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      }
    } else if (ec != std::errc()) {
      return std::nullopt;
    }
  }
  return negative ? -value : value;
}

Expected<Vocabulary, ParakeetError> parse_vocab(std::string_view text) {
  struct Entry {
    std::string_view token;
    uint64_t id;
  };
  std::vector<Entry> entries;
  uint64_t max_id = 0;
  std::optional<uint64_t> blank;
  std::optional<uint64_t> too_large;

  for_each_line(text, [&](std::string_view line) {
    // The line splitter cannot be stopped early, so later lines are passed over here and the first
    // oversized id is the one reported.
    if (too_large) return;
    const size_t sp = line.find(' ');
    if (sp == std::string_view::npos) return;  // one field
    const std::string_view token = line.substr(0, sp);
    std::string_view rest = line.substr(sp + 1);
    const std::string_view id_field = rest.substr(0, rest.find(' '));
    const auto id = parse_token_id(id_field);
    if (!id) return;
    if (*id > kMaxTokenId) {
      too_large = *id;
      return;
    }
    // The entries hold views into `text`, which stays alive for the whole call; strings are made
    // only when the table is filled.
    entries.push_back({token, *id});
    if (*id > max_id) max_id = *id;
    if (token == "<blk>") blank = *id;
  });

  if (too_large)
    return unexpected(ParakeetError::io(
        fmt::format("Token id {} in vocab.txt is larger than the largest supported id {}", *too_large, kMaxTokenId)));

  Vocabulary vocab;
  vocab.size = max_id + 1;
  vocab.tokens.assign(vocab.size, std::string());
  // Filling in file order is what lets a later line overwrite an earlier one with the same id.
  for (const auto& e : entries) vocab.tokens[e.id] = replace_word_start(e.token);
  if (!blank) return unexpected(ParakeetError::io("Missing <blk> token in vocabulary"));
  // The id is at most kMaxTokenId, so the narrowing loses nothing.
  vocab.blank_idx = static_cast<int32_t>(static_cast<uint32_t>(*blank));
  return vocab;
}

std::vector<BpeEntry> parse_bpe_vocab(std::string_view text) {
  std::vector<BpeEntry> entries;
  for_each_line(text, [&](std::string_view line) {
    if (line.empty()) return;
    // Splitting at the last space keeps spaces inside a piece: "a b -1.5" gives piece "a b" and
    // score -1.5.
    const size_t sp = line.rfind(' ');
    if (sp == std::string_view::npos) return;
    const auto score = parse_score(line.substr(sp + 1));
    if (!score) return;
    entries.push_back({std::string(line.substr(0, sp)), *score});
  });
  return entries;
}

}  // namespace quillon::parakeet
