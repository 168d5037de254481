#pragma once
// The limits the user's own texts are held to, and the functions that clean them the same way wherever they are
// read: the length measure, the kana test, glossary and replacement normalisation, the online vocabulary header,
// the select-to-edit limits, scalar truncation, the screen-capture size and the wake-phrase normaliser.
//
// Lengths count Unicode scalars (a surrogate pair is one scalar; a lone surrogate counts as one). "Trim" removes
// characters with the Unicode White_Space property, line separators included, from both ends. NFC/NFKC and the
// character properties come from ICU.
//
// Every function is pure and may be called from any thread.

#include "src/core/BulletList.h"
#include "src/core/TutorialPages.h"
#include "src/core/Types.h"
#include "src/core/UnicodeText.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <utility>

namespace sorvane {

inline constexpr int64_t kGlossaryWordLimit = 64;       // scalars, by the length measure
inline constexpr int64_t kGlossaryReadingLimit = 64;    // scalars, by the length measure
inline constexpr int kGlossarySizeLimit = 20;           // valid entries passed on
inline constexpr int64_t kReplacementTriggerLimit = 64;  // scalars, by the length measure, untrimmed
inline constexpr int64_t kReplacementTextLimit = 2000;   // scalars, by the length measure, untrimmed
inline constexpr int kReplacementListLimit = 20;         // rules applied
inline constexpr int64_t kSelectEditInstructionLimit = 500;  // all scalars
inline constexpr int64_t kSelectEditSelectionLimit = 15000;  // all scalars
inline constexpr double kCaptureLongestSide = 1600;     // pixels
inline constexpr int kWakePhraseMinimumCharacters = 3;  // grapheme clusters of the normalised phrase

// Removes White_Space characters from both ends.
QString trimmedWhitespace(QStringView text);
using text::graphemeCount;
using text::nfc;
using text::nfkc;
int64_t scalarCount(QStringView text);

// Drops trailing U+000A and U+000D (any mix, any number), then counts the scalars left.
int64_t scalarCountIgnoringTrailingNewlines(QStringView text);

// False for an empty text; true when any scalar lies outside U+3041-U+3096, U+30A1-U+30FA and U+30FC.
bool containsNonKana(QStringView text);

// The entry with its word and reading trimmed and in NFC, or no value when the word is empty or either is over 64,
// the reading is not kana, or the word is already in `seen`. An accepted word is inserted into `seen`.
std::optional<GlossaryEntry> normalizedGlossaryEntry(const GlossaryEntry& entry, QSet<QString>& seen);
// The first 20 entries that normalise, sharing one `seen` set (the first occurrence of a word wins).
QList<GlossaryEntry> sanitizedGlossary(const QList<GlossaryEntry>& entries);

enum class GlossaryValidation {
  emptyWord = 0,
  tooLong = 1,
  readingNotKana = 2,
  duplicateWord = 3,
  beyondLimit = 4,
  valid = 5,
};
// The verdict on `entry`, one of the entries of `list`, checked in the order of the enumeration.
GlossaryValidation validateGlossaryEntry(const GlossaryEntry& entry, const QList<GlossaryEntry>& list);
// The text the glossary editor shows next to an entry; empty for `valid`.
QString editorText(GlossaryValidation verdict);

// The online engine's additional-vocabulary header: the sanitised glossary as compact JSON
// [{"content": word, "sounds_like": [reading]}, ...] ("sounds_like" only for a non-empty reading), in standard
// padded Base64. No value when no entry survives sanitising. (Serialising Qt strings cannot fail, so there is no
// error to raise.)
std::optional<QString> additionalVocabularyBase64(const QList<GlossaryEntry>& entries);

// Keeps rules with a non-blank trigger of at most 64 scalars and a replacement of at most 2000 (both measured
// untrimmed and kept unchanged); of rules with the same trigger (canonically equivalent texts are the same, no
// case folding) only the last stays, at its own place; then the first 20.
QList<ReplacementEntry> normalizedReplacementEntries(const QList<ReplacementEntry>& entries);
bool isValidReplacementTrigger(QStringView trigger);

struct SelectEditContract {
  enum class Rejection { selectionTooLong, instructionTooLong, emptyInstruction };
  // emptyInstruction (blank once trimmed), then instructionTooLong (501+ scalars), then selectionTooLong (15001+).
  static std::optional<Rejection> validate(QStringView selection, QStringView instruction);
};

// No value in, no value out; no value for a blank text; the text unchanged when it has at most `limit` scalars;
// else its first (or, with keepTail, last) `limit` scalars. A negative limit counts as 0.
std::optional<QString> truncatedScalars(const std::optional<QString>& text, int64_t limit, bool keepTail);

struct CaptureSize {
  int64_t width = 1;
  int64_t height = 1;
  bool operator==(const CaptureSize&) const = default;
};
// Scales the longer side down to 1600 (never up), truncating towards zero, each side at least 1. A side that is
// not a positive finite number counts as 1; an infinite side becomes 1600.
CaptureSize captureSize(double width, double height);

std::optional<char32_t> lastUnicodeScalar(QStringView text);

// NFKC; drop White_Space, punctuation (Pc Pd Ps Pe Pi Pf Po) and symbols (Sm Sc Sk So); katakana U+30A1-U+30F6
// folded to hiragana; everything else (Latin case included) kept.
QString normalizedWakePhrase(const QString& text);

}  // namespace sorvane
