/*
 * Trims and joins text by Unicode code point rather than by UTF-16 unit, so a character stored as
 * a surrogate pair is tested whole. Both public trims run through one template and differ only in
 * the predicate that says what to drop. Joining uses a separate white-space test, because it has
 * to agree with the engine's.
 */
#include "src/engine/EngineText.h"

#include "src/core/TextLimits.h"

#include <unicode/uchar.h>

#include <array>

namespace sorvane::engine {

namespace {

constexpr std::array<char32_t, 22> kWordPunctuation = {
    U'\u3002', U'\u3001', U'\uFF0E', U'\uFF0C', U',', U'.',      U'\u30FB', U'\uFF1A', U'\u003A', U'\uFF1B', U';',
    U'\uFF01', U'!',      U'\uFF1F', U'?',      U'\u300C', U'\u300D', U'\u300E', U'\u300F', U'"',      U'\'', U'`'};

bool isWordCleaningCharacter(char32_t c) {
  if (isWhitespaceOrNewline(c)) return true;
  for (char32_t p : kWordPunctuation)
    if (p == c) return true;
  return false;
}

// Works inwards from both ends and stops at the first character to keep, so the middle is
// untouched: with the word-cleaning set, "'a, b.'" becomes "a, b".
template <class Predicate>
QString trimmed(QStringView text, Predicate drop) {
  const QList<uint> scalars = text.toUcs4();
  qsizetype begin = 0;
  qsizetype end = scalars.size();
  while (begin < end && drop(static_cast<char32_t>(scalars[begin]))) ++begin;
  while (end > begin && drop(static_cast<char32_t>(scalars[end - 1]))) --end;
  if (begin == 0 && end == scalars.size()) return text.toString();
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + begin), end - begin);
}

// The engine's own test when it joins segments: the Unicode White_Space property.
bool startsWithWhitespace(const QString& text) {
  return !text.isEmpty() && u_isUWhiteSpace(static_cast<UChar32>(text.toUcs4().front()));
}

bool endsWithWhitespace(const QString& text) {
  return !text.isEmpty() && u_isUWhiteSpace(static_cast<UChar32>(text.toUcs4().back()));
}

}  // namespace

bool isWhitespaceOrNewline(char32_t c) {
  if (c == U'\t' || (c >= 0x0A && c <= 0x0D) || c == 0x85) return true;
  // Narrower than the White_Space property used for joining: the line and paragraph separators
  // U+2028 and U+2029 are not in this category.
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

QString trimmedWhitespaceAndNewlines(QStringView text) { return trimmed(text, isWhitespaceOrNewline); }

QStringList cleanedCustomWords(const QStringList& words) {
  QStringList cleaned;
  for (const QString& word : words) {
    QString w = trimmed(word, isWordCleaningCharacter);
    if (!w.isEmpty()) cleaned.append(std::move(w));
  }
  return cleaned;
}

void appendSegmentText(QString& joined, const QString& text) {
  if (text.isEmpty()) return;
  // "Hello" and "world" become "Hello world"; "Hello " and "world" get no second space, and the
  // first text gets none before it.
  if (!joined.isEmpty() && !endsWithWhitespace(joined) && !startsWithWhitespace(text)) joined.append(u' ');
  joined.append(text);
}

RecognitionResult localResult(const QString& text, uint32_t processingTimeMs) {
  RecognitionResult r;
  r.text = trimmedWhitespaceAndNewlines(text);
  r.processingTimeMs = processingTimeMs;
  // Counts r.text, so the trimmed text has to be stored first.
  r.engineScalarCount = scalarCountIgnoringTrailingNewlines(r.text);
  return r;
}

}  // namespace sorvane::engine
