/*
 * Turns decoded tokens into timed words, and those words into sentence segments. A first pass
 * collects tokens in a pending list until one opens a new word; a second does the same with words
 * until one holds a sentence-end character. Each closing helper takes the start of the first
 * pending item and the end of the last, then leaves the list empty for the next group.
 */
#include "engines/parakeet/engine/SegmentBuilder.h"

#include "engines/parakeet/model/Utf8.h"

#include <algorithm>

namespace quillon::parakeet {
namespace {

constexpr std::string_view kWordStart = "\xE2\x96\x81";  // U+2581

bool starts_word(std::string_view text) { return text.starts_with(' ') || text.starts_with(kWordStart); }

void close_word(std::vector<TimedTokenRecord>& pending, std::vector<TimedWord>& words) {
  if (pending.empty()) return;
  TimedWord word;
  std::string text;
  for (const auto& token : pending) {
    std::string_view t = token.text;
    // One leading space or marker is cut before joining, so " hel" and "lo" give "hello".
    if (t.starts_with(' ')) t.remove_prefix(1);
    else if (t.size() > 2 && t.starts_with(kWordStart)) t.remove_prefix(kWordStart.size());
    text += t;
  }
  word.text = std::string(trim_white_space(text));
  word.start = pending.front().start;
  word.end = pending.back().end;
  // The times above are read first because this move takes the tokens out of the list.
  word.tokens = std::move(pending);
  pending.clear();
  if (!word.text.empty()) words.push_back(std::move(word));
}

void close_segment(std::vector<TimedWord>& pending, std::vector<TimedSegment>& segments) {
  if (pending.empty()) return;
  TimedSegment segment;
  for (const auto& word : pending) {
    if (word.text.empty()) continue;
    if (!segment.text.empty()) segment.text += ' ';
    segment.text += word.text;
  }
  segment.start = pending.front().start;
  segment.end = pending.back().end;
  segment.words = std::move(pending);
  pending.clear();
  if (!segment.text.empty()) segments.push_back(std::move(segment));
}

}  // namespace

std::pair<std::string, std::vector<TimedSegment>> build_segments(const DecodeResult& decoded,
                                                                 std::string_view sentence_end) {
  const size_t n = std::min(decoded.times.size(), decoded.token_texts.size());
  std::vector<TimedWord> words;
  std::vector<TimedTokenRecord> pending;
  for (size_t i = 0; i < n; ++i) {
    TimedTokenRecord record;
    record.text = decoded.token_texts[i];
    record.start = decoded.times[i];
    // A token lasts until the next one starts, even if that one is blank and skipped below: starts
    // 0.8 and 1.2 give ends 1.2 and 1.25.
    record.end = i + 1 < decoded.times.size() ? decoded.times[i + 1] : decoded.times[i] + kLastTokenTail;
    record.blank = trim_white_space(record.text).empty();
    if (record.blank) continue;
    if (starts_word(record.text)) close_word(pending, words);
    pending.push_back(std::move(record));
  }
  close_word(pending, words);

  std::vector<TimedSegment> segments;
  std::vector<TimedWord> current;
  for (auto& word : words) {
    // Tested before the move below, which takes the word's text. The character may stand anywhere
    // in the word, so "3.5" closes a segment too.
    const bool ends_sentence = word.text.find_first_of(sentence_end) != std::string::npos;
    current.push_back(std::move(word));
    if (ends_sentence) close_segment(current, segments);
  }
  close_segment(current, segments);
  return {decoded.text, std::move(segments)};
}

}  // namespace quillon::parakeet
