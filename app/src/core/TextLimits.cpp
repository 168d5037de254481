/*
 * Measures, trims and normalises user texts, and decides which glossary entries, replacement
 * rules, edit requests and capture sizes are accepted. Lengths are counted through
 * forEachScalar(), and offsetAfterScalars() finds cut points by the same surrogate-pairing rule.
 * Glossary entries go through normalizedGlossaryEntry(), which sanitizedGlossary() runs over a
 * list with one shared set of words; validateGlossaryEntry() and additionalVocabularyBase64() both
 * work from that selection.
 */
#include "src/core/TextLimits.h"

#include "src/core/UnicodeText.h"

#include <QCoreApplication>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cmath>

namespace sorvane {
namespace {

// Scalars of a text, a lone surrogate standing for itself.
template <typename Visit>
void forEachScalar(QStringView text, Visit visit) {
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = text[i].unicode();
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      visit(static_cast<char32_t>(QChar::surrogateToUcs4(c, text[i + 1].unicode())));
      ++i;
    } else {
      visit(static_cast<char32_t>(c));
    }
  }
}

// The middle dot U+30FB falls between the ranges and is refused, while the long-vowel mark U+30FC
// is accepted. Half-width katakana lies outside too.
bool isKana(char32_t c) {
  return (c >= 0x3041 && c <= 0x3096) || (c >= 0x30A1 && c <= 0x30FA) || c == 0x30FC;
}

bool isPunctuationOrSymbol(char32_t c) {
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
    case U_MATH_SYMBOL:
    case U_CURRENCY_SYMBOL:
    case U_MODIFIER_SYMBOL:
    case U_OTHER_SYMBOL:
      return true;
    default:
      return false;
  }
}

void appendScalar(QString& out, char32_t c) {
  if (c > 0xFFFF) {
    out.append(QChar(QChar::highSurrogate(c)));
    out.append(QChar(QChar::lowSurrogate(c)));
  } else {
    out.append(QChar(static_cast<char16_t>(c)));
  }
}

// The code-unit offset at which the text's first `count` scalars end.
qsizetype offsetAfterScalars(QStringView text, int64_t count) {
  qsizetype i = 0;
  // Stops at the end of the text, so a count that is too large gives its size. For "a😀b" and count
  // 2 the offset is 3, since the emoji takes two units.
  for (int64_t k = 0; k < count && i < text.size(); ++k) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
      i += 2;
    } else {
      i += 1;
    }
  }
  return i;
}

}  // namespace

QString trimmedWhitespace(QStringView text) {
  // White_Space characters all lie in the BMP, so code units suffice.
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && u_isUWhiteSpace(text[begin].unicode())) ++begin;
  while (end > begin && u_isUWhiteSpace(text[end - 1].unicode())) --end;
  return text.mid(begin, end - begin).toString();
}

int64_t scalarCount(QStringView text) {
  int64_t n = 0;
  forEachScalar(text, [&](char32_t) { ++n; });
  return n;
}

int64_t scalarCountIgnoringTrailingNewlines(QStringView text) {
  qsizetype end = text.size();
  while (end > 0 && (text[end - 1] == u'\n' || text[end - 1] == u'\r')) --end;
  return scalarCount(text.first(end));
}

bool containsNonKana(QStringView text) {
  bool nonKana = false;
  forEachScalar(text, [&](char32_t c) { nonKana = nonKana || !isKana(c); });
  return nonKana;
}

std::optional<GlossaryEntry> normalizedGlossaryEntry(const GlossaryEntry& entry, QSet<QString>& seen) {
  // Trimming and NFC come before the checks, so the limits and the duplicate test see the form
  // that is passed on.
  const QString word = nfc(trimmedWhitespace(entry.word));
  const QString reading = nfc(trimmedWhitespace(entry.reading));
  if (word.isEmpty()) return std::nullopt;
  if (scalarCountIgnoringTrailingNewlines(word) > kGlossaryWordLimit) return std::nullopt;
  if (scalarCountIgnoringTrailingNewlines(reading) > kGlossaryReadingLimit) return std::nullopt;
  if (containsNonKana(reading)) return std::nullopt;
  if (seen.contains(word)) return std::nullopt;
  // Reserved only after the other checks, so a rejected entry doesn't block a later valid one with
  // the same word.
  seen.insert(word);
  return GlossaryEntry{entry.id, word, reading};
}

QList<GlossaryEntry> sanitizedGlossary(const QList<GlossaryEntry>& entries) {
  QSet<QString> seen;
  QList<GlossaryEntry> result;
  for (const GlossaryEntry& entry : entries) {
    // Counts accepted entries, so rejected ones use up no slot.
    if (result.size() >= kGlossarySizeLimit) break;
    if (auto normalizedEntry = normalizedGlossaryEntry(entry, seen)) result.append(std::move(*normalizedEntry));
  }
  return result;
}

GlossaryValidation validateGlossaryEntry(const GlossaryEntry& entry, const QList<GlossaryEntry>& list) {
  const QString word = nfc(trimmedWhitespace(entry.word));
  const QString reading = nfc(trimmedWhitespace(entry.reading));
  if (word.isEmpty()) return GlossaryValidation::emptyWord;
  if (scalarCountIgnoringTrailingNewlines(word) > kGlossaryWordLimit ||
      scalarCountIgnoringTrailingNewlines(reading) > kGlossaryReadingLimit) {
    return GlossaryValidation::tooLong;
  }
  if (containsNonKana(reading)) return GlossaryValidation::readingNotKana;
  // The first entry in the list with this word owns it. If that is the entry itself, later
  // duplicates don't count against it; otherwise the entry is the duplicate.
  for (const GlossaryEntry& other : list) {
    if (nfc(trimmedWhitespace(other.word)) == word) {
      if (other.id != entry.id) return GlossaryValidation::duplicateWord;
      break;
    }
  }
  // The entry has passed the other checks, so if it is not among the kept ones, the size limit cut
  // it off. An entry that isn't in the list at all gets the same verdict.
  for (const GlossaryEntry& kept : sanitizedGlossary(list)) {
    if (kept.id == entry.id) return GlossaryValidation::valid;
  }
  return GlossaryValidation::beyondLimit;
}

QString editorText(GlossaryValidation verdict) {
  switch (verdict) {
    case GlossaryValidation::emptyWord:
      return QCoreApplication::translate("Glossary settings", "Enter a word.");
    case GlossaryValidation::tooLong:
      return QCoreApplication::translate("Glossary settings", "Too long to send.");
    case GlossaryValidation::readingNotKana:
      return QCoreApplication::translate("Glossary settings",
                                         "The reading must be full-width hiragana or katakana.");
    case GlossaryValidation::duplicateWord:
      return QCoreApplication::translate("Glossary settings", "This word is already registered above.");
    case GlossaryValidation::beyondLimit:
      // A translation must keep the literal %lld, which is swapped for the number here; without it
      // the limit isn't shown.
      return QCoreApplication::translate("Glossary settings", "Over the %lld-entry limit, so this is not sent.")
          .replace(QStringLiteral("%lld"), QString::number(kGlossarySizeLimit));
    case GlossaryValidation::valid:
      return {};
  }
  return {};
}

std::optional<QString> additionalVocabularyBase64(const QList<GlossaryEntry>& entries) {
  const QList<GlossaryEntry> glossary = sanitizedGlossary(entries);
  if (glossary.isEmpty()) return std::nullopt;
  QJsonArray array;
  for (const GlossaryEntry& e : glossary) {
    QJsonObject o{{"content", e.word}};
    if (!e.reading.isEmpty()) o.insert("sounds_like", QJsonArray{e.reading});
    array.append(o);
  }
  return QString::fromLatin1(QJsonDocument(array).toJson(QJsonDocument::Compact).toBase64());
}

QList<ReplacementEntry> normalizedReplacementEntries(const QList<ReplacementEntry>& entries) {
  QList<ReplacementEntry> kept;
  for (const ReplacementEntry& e : entries) {
    // Unusable rules go first, so an over-long later rule can't displace an earlier usable one
    // with the same trigger.
    if (trimmedWhitespace(e.replace).isEmpty()) continue;
    if (scalarCountIgnoringTrailingNewlines(e.replace) > kReplacementTriggerLimit) continue;
    if (scalarCountIgnoringTrailingNewlines(e.with) > kReplacementTextLimit) continue;
    kept.append(e);
  }
  // The last rule of each trigger wins; canonically equivalent triggers are the same trigger.
  QHash<QString, qsizetype> lastIndex;
  // insert() overwrites, so each trigger ends up with its highest index. The rules A→1, B→2, A→3
  // become B→2, A→3.
  for (qsizetype i = 0; i < kept.size(); ++i) lastIndex.insert(nfc(kept[i].replace), i);
  QList<ReplacementEntry> result;
  // The limit counts survivors, so overridden rules take no place.
  for (qsizetype i = 0; i < kept.size() && result.size() < kReplacementListLimit; ++i) {
    if (lastIndex.value(nfc(kept[i].replace)) == i) result.append(kept[i]);
  }
  return result;
}

bool isValidReplacementTrigger(QStringView trigger) {
  return !trimmedWhitespace(trigger).isEmpty() &&
         scalarCountIgnoringTrailingNewlines(trigger) <= kReplacementTriggerLimit;
}

std::optional<SelectEditContract::Rejection> SelectEditContract::validate(QStringView selection,
                                                                          QStringView instruction) {
  // A blank instruction is refused, but a blank selection is not. Both lengths include trailing
  // newlines, unlike the glossary and replacement measures.
  if (trimmedWhitespace(instruction).isEmpty()) return Rejection::emptyInstruction;
  if (scalarCount(instruction) > kSelectEditInstructionLimit) return Rejection::instructionTooLong;
  if (scalarCount(selection) > kSelectEditSelectionLimit) return Rejection::selectionTooLong;
  return std::nullopt;
}

std::optional<QString> truncatedScalars(const std::optional<QString>& text, int64_t limit, bool keepTail) {
  if (!text) return std::nullopt;
  if (trimmedWhitespace(*text).isEmpty()) return std::nullopt;
  // Unlike a blank text, a limit of 0 leads to an empty string rather than no value.
  if (limit < 0) limit = 0;
  const int64_t count = scalarCount(*text);
  if (count <= limit) return *text;
  if (keepTail) {
    // With 5 scalars and a limit of 2, the first 3 are skipped. Cutting at scalar offsets keeps a
    // surrogate pair whole.
    const qsizetype cut = offsetAfterScalars(*text, count - limit);
    return text->mid(cut);
  }
  return text->left(offsetAfterScalars(*text, limit));
}

CaptureSize captureSize(double width, double height) {
  const auto side = [](double v) {
    if (std::isnan(v) || v < 1) return 1.0;
    return v;
  };
  double w = side(width);
  double h = side(height);
  // Handled apart because the scale would be 0, and infinity times 0 is NaN, which has no valid
  // integer cast. A finite side next to an infinite one becomes 1.
  if (std::isinf(w) || std::isinf(h)) {
    return {std::isinf(w) ? static_cast<int64_t>(kCaptureLongestSide) : 1,
            std::isinf(h) ? static_cast<int64_t>(kCaptureLongestSide) : 1};
  }
  const double m = std::max(w, h);
  // 3200 by 1800 has scale 0.5 and becomes 1600 by 900. 4000 by 2 has scale 0.4, and the 0.8 left
  // of the short side is raised to 1.
  const double scale = m > kCaptureLongestSide ? kCaptureLongestSide / m : 1.0;
  const auto scaled = [&](double v) { return std::max<int64_t>(1, static_cast<int64_t>(std::trunc(v * scale))); };
  // Without scaling a side may still be huge only when both are at most 1600, so the casts stay in range.
  return {scaled(w), scaled(h)};
}

std::optional<char32_t> lastUnicodeScalar(QStringView text) {
  if (text.isEmpty()) return std::nullopt;
  const qsizetype n = text.size();
  if (n >= 2 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate()) {
    return static_cast<char32_t>(QChar::surrogateToUcs4(text[n - 2], text[n - 1]));
  }
  return static_cast<char32_t>(text[n - 1].unicode());
}

QString normalizedWakePhrase(const QString& text) {
  QString out;
  // NFKC runs first so that half-width kana and full-width Latin are already unified when
  // characters are tested. The temporary string lives until the call ends, so the view of it stays
  // valid.
  forEachScalar(nfkc(text), [&](char32_t c) {
    if (u_isUWhiteSpace(static_cast<UChar32>(c)) || isPunctuationOrSymbol(c)) return;
    // The two kana blocks lie 0x60 apart: ア U+30A2 becomes あ U+3042. The long-vowel mark U+30FC is
    // above this range and counts as a letter, so it is kept as it is.
    if (c >= 0x30A1 && c <= 0x30F6) c -= 0x60;
    appendScalar(out, c);
  });
  return out;
}

}  // namespace sorvane
