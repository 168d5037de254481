/*
 * Splits text into grapheme clusters, normalises it and orders it, by passing QString contents
 * through ICU and back. The cluster functions share one walker and differ only in the callback
 * they give it, which can end the walk early. Both libraries store UTF-16, so ICU's offsets index
 * the QString directly. ICU failures never reach the caller: clusters fall back to code points and
 * normalisation to the input text.
 */
#include "src/core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>

#include <memory>

namespace sorvane::text {
namespace {

// The root locale keeps cluster boundaries independent of the user's language. Null when ICU
// cannot create the iterator.
std::unique_ptr<icu::BreakIterator> characterBreaks() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status)) return nullptr;
  return it;
}

// Calls visit(start, end) in code units for each grapheme cluster of `text`.
template <class Visit>
void forEachCluster(QStringView text, Visit visit) {
  if (text.isEmpty()) return;
  std::unique_ptr<icu::BreakIterator> it = characterBreaks();
  if (!it) {
    for (qsizetype i = 0; i < text.size();) {
      // A surrogate pair advances by 2 units, an unpaired surrogate by 1, so malformed text still
      // ends the loop.
      const qsizetype n = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
      if (!visit(i, i + n)) return;
      i += n;
    }
    return;
  }
  // A named local, because the iterator refers to this string without copying it.
  const icu::UnicodeString source = toIcu(text);
  it->setText(source);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    if (!visit(start, end)) return;
  }
}

// `status` brings in the outcome of fetching the normalizer, so callers need no check of their
// own.
QString normalized(const QString& text, const icu::Normalizer2* normalizer, UErrorCode status) {
  if (U_FAILURE(status) || !normalizer) return text;
  const icu::UnicodeString result = normalizer->normalize(toIcu(text), status);
  return U_SUCCESS(status) ? fromIcu(result) : text;
}

}  // namespace

icu::UnicodeString toIcu(QStringView text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QStringList graphemeClusters(const QString& text) {
  QStringList clusters;
  forEachCluster(text, [&](qsizetype start, qsizetype end) {
    clusters << text.mid(start, end - start);
    return true;
  });
  return clusters;
}

int64_t graphemeCount(const QString& text) {
  int64_t n = 0;
  forEachCluster(text, [&](qsizetype, qsizetype) {
    ++n;
    return true;
  });
  return n;
}

qsizetype firstGraphemeLength(QStringView text) {
  qsizetype length = 0;
  forEachCluster(text, [&](qsizetype, qsizetype end) {
    length = end;
    // Stops after the first cluster, which starts at 0, so its end is its length.
    return false;
  });
  return length;
}

QString nfc(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
  return normalized(text, n, status);
}

QString nfd(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFDInstance(status);
  return normalized(text, n, status);
}

QString nfkc(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n = icu::Normalizer2::getNFKCInstance(status);
  return normalized(text, n, status);
}

// For example, U+1F600 sorts after U+FF5E, although its first unit, 0xD83D, is smaller than
// 0xFF5E.
int compareCanonical(const QString& a, const QString& b) {
  // Code point order, not UTF-16 unit order.
  const int r = toIcu(nfc(a)).compareCodePointOrder(toIcu(nfc(b)));
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace sorvane::text
