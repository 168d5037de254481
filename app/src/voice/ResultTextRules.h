#pragma once
// The small text rules a recognised text passes before it reaches the user: the "only punctuation and blanks"
// test, the end-of-text rule of a push-to-talk result, the line-ending rule of a hands-free chunk, and the merge of
// several chunk results into one.
//
// Whitespace means a scalar with the Unicode White_Space property. "User-perceived character" means an extended
// grapheme cluster (ICU's character break iterator).
// Thread-safety: pure functions; any thread.

#include "src/core/Types.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace sorvane {

// Which scalars a rule treats as punctuation.
enum class PunctuationSet {
  result,         // . 。 ! ！ ? ？ … 、 , and line feed
  sentenceFinal,  // . 。 ! ！ ? ？ …
  clauseFinal,    // 、 ,
};
bool isInPunctuationSet(char32_t scalar, PunctuationSet set);

// True when the text holds a scalar that is neither result punctuation nor whitespace.
bool hasSpeechContent(QStringView text);

// The text without the scalars of `set` and without whitespace, the rest in order.
QString removingPunctuationAndWhitespace(QStringView text, PunctuationSet set);

// Push-to-talk end of text: line breaks trimmed from both ends, every trailing "。" or "." character removed, then
// whitespace trimmed from both ends. "Yes. " keeps its full stop: the space stops the removal.
QString finishPushToTalkText(const QString& text);

// Hands-free line ending: a chunk ending in sentence punctuation gets a line feed, one ending in "、" or "," is
// returned untouched (the next chunk continues the line), anything else gets "。" and a line feed. A chunk of only
// punctuation and blanks becomes empty.
QString terminateStreamChunk(const QString& text);

// The merge of several chunk results.
struct MergedChunks {
  QString text;                        // the texts in order, no separator
  uint32_t processingTimeMs = 0;       // sum, stopping at the 32-bit maximum instead of wrapping
  int64_t engineScalarCount = 0;       // sum
  std::optional<int64_t> sttLatencyMs;  // median of the present latencies; none when no chunk has one
  bool operator==(const MergedChunks&) const = default;
};
MergedChunks mergeChunks(const QList<RecognitionResult>& chunks);

// The last `count` user-perceived characters of the text (all of it when it has fewer).
QString lastUserPerceivedCharacters(const QString& text, qsizetype count);

}  // namespace sorvane
