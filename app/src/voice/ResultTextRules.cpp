#include "src/voice/ResultTextRules.h"

#include "src/online/MedianLatency.h"
#include "src/core/TextLimits.h"
#include "src/core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include <memory>

namespace sorvane {

namespace {

bool isWhitespace(char32_t scalar) { return u_isUWhiteSpace(static_cast<UChar32>(scalar)); }

// A line break: LF, VT, FF, CR, NEL, LINE SEPARATOR or PARAGRAPH SEPARATOR.
bool isLineBreak(QChar c) {
  const char16_t u = c.unicode();
  return (u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

QString trimmedLineBreaks(const QString& text) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && isLineBreak(text[begin])) ++begin;
  while (end > begin && isLineBreak(text[end - 1])) --end;
  return text.mid(begin, end - begin);
}

// Offset where the last user-perceived character of `source` starts, or -1 for an empty text.
class GraphemesFromEnd {
 public:
  explicit GraphemesFromEnd(const QString& text) : source_(text::toIcu(text)) {
    UErrorCode status = U_ZERO_ERROR;
    it_.reset(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) it_.reset();
    if (it_) {
      it_->setText(source_);
      position_ = it_->last();
    } else {
      position_ = source_.length();
    }
  }
  // Moves one user-perceived character toward the start; false at the start.
  bool previous() {
    if (position_ <= 0) return false;
    if (it_) {
      position_ = it_->previous();
    } else {
      // Without break data each code point stands alone.
      position_ = source_.moveIndex32(position_, -1);
    }
    return position_ != icu::BreakIterator::DONE;
  }
  int32_t position() const { return position_; }

 private:
  icu::UnicodeString source_;
  std::unique_ptr<icu::BreakIterator> it_;
  int32_t position_ = 0;
};

}  // namespace

bool isInPunctuationSet(char32_t s, PunctuationSet set) {
  const bool clauseFinal = s == U'\u3001' || s == U',';
  const bool sentenceFinal = s == U'.' || s == U'\u3002' || s == U'!' || s == U'\uFF01' || s == U'?' ||
                             s == U'\uFF1F' || s == U'\u2026';
  switch (set) {
    case PunctuationSet::result: return sentenceFinal || clauseFinal || s == U'\n';
    case PunctuationSet::sentenceFinal: return sentenceFinal;
    case PunctuationSet::clauseFinal: return clauseFinal;
  }
  return false;
}

bool hasSpeechContent(QStringView text) {
  for (const char32_t s : text.toUcs4()) {
    if (!isInPunctuationSet(s, PunctuationSet::result) && !isWhitespace(s)) return true;
  }
  return false;
}

QString removingPunctuationAndWhitespace(QStringView text, PunctuationSet set) {
  QString out;
  out.reserve(text.size());
  for (const char32_t s : text.toUcs4()) {
    if (isInPunctuationSet(s, set) || isWhitespace(s)) continue;
    out.append(QString::fromUcs4(&s, 1));
  }
  return out;
}

QString finishPushToTalkText(const QString& text) {
  QString t = trimmedLineBreaks(text);
  // Boundaries left of a cut do not depend on what followed it, so one walk from the end serves every removal.
  GraphemesFromEnd graphemes(t);
  qsizetype end = t.size();
  while (graphemes.previous()) {
    const int32_t start = graphemes.position();
    const QStringView last = QStringView(t).mid(start, end - start);
    if (last != u"\u3002" && last != u".") break;
    end = start;
  }
  t.truncate(end);
  return trimmedWhitespace(t);
}

QString terminateStreamChunk(const QString& text) {
  const QString t = trimmedWhitespace(text);
  if (t.isEmpty()) return {};
  if (removingPunctuationAndWhitespace(t, PunctuationSet::result).isEmpty()) return {};
  const char32_t last = *lastUnicodeScalar(t);
  if (isInPunctuationSet(last, PunctuationSet::sentenceFinal)) {
    if (text.endsWith(QLatin1Char('\n'))) return text;
    return t + QLatin1Char('\n');
  }
  if (isInPunctuationSet(last, PunctuationSet::clauseFinal)) return text;
  return t + QStringLiteral("\u3002\n");
}

MergedChunks mergeChunks(const QList<RecognitionResult>& chunks) {
  MergedChunks merged;
  QList<int64_t> latencies;
  for (const RecognitionResult& chunk : chunks) {
    merged.text += chunk.text;
    merged.processingTimeMs = saturatingAdd(merged.processingTimeMs, chunk.processingTimeMs);
    merged.engineScalarCount += chunk.engineScalarCount;
    if (chunk.sttLatencyMs) latencies.append(*chunk.sttLatencyMs);
  }
  if (!latencies.isEmpty()) merged.sttLatencyMs = medianLatency(latencies);
  return merged;
}

QString lastUserPerceivedCharacters(const QString& text, qsizetype count) {
  if (count <= 0) return {};
  // A character is at least one code unit, so a text this short cannot exceed the count.
  if (text.size() <= count) return text;
  GraphemesFromEnd graphemes(text);
  for (qsizetype i = 0; i < count; ++i) {
    if (!graphemes.previous()) return text;
  }
  return text.mid(graphemes.position());
}

}  // namespace sorvane
