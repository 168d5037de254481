#pragma once
// Text rules of the local engine's replies and settings: the white-space-and-newlines trim, the custom-word
// cleaning, how piece texts are joined, and the local result built from a reply. Pure functions; any thread.

#include "src/core/Types.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <cstdint>

namespace sorvane::engine {

// The Unicode space separators (Zs), tab, U+000A to U+000D and U+0085.
bool isWhitespaceOrNewline(char32_t c);
// Removes those characters from both ends.
QString trimmedWhitespaceAndNewlines(QStringView text);

// Trims the word-cleaning set (white space and newlines plus 22 punctuation marks: full stops, commas, colons,
// semicolons, exclamation and question marks in their ASCII and full-width forms, the katakana middle dot, the
// corner brackets, quotation mark, apostrophe and grave accent) from both ends of each word, and drops the words
// that end up empty. Order and duplicates stay.
QStringList cleanedCustomWords(const QStringList& words);

// Appends a piece's text the way the engine joins its segments: an empty text adds nothing; one space goes between
// two texts unless either side already has white space there.
void appendSegmentText(QString& joined, const QString& text);

// A reply as a result: the text trimmed of white space and newlines, the engine's time, the scalar count of the
// trimmed text; no latency, no correction figures.
RecognitionResult localResult(const QString& text, uint32_t processingTimeMs);

}  // namespace sorvane::engine
