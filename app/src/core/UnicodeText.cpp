#include "src/core/UnicodeText.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>

#include <memory>

namespace sorvane::text {

icu::UnicodeString toIcu(const QString& text) {
  return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString fromIcu(const icu::UnicodeString& text) {
  return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

QStringList graphemeClusters(const QString& text) {
  QStringList clusters;
  if (text.isEmpty()) return clusters;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  if (U_FAILURE(status) || !it) {
    // Without break data every code point stands alone; never lose text.
    for (const uint cp : text.toUcs4()) clusters << QString::fromUcs4(reinterpret_cast<const char32_t*>(&cp), 1);
    return clusters;
  }
  const icu::UnicodeString source = toIcu(text);
  it->setText(source);
  int32_t start = it->first();
  for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next()) {
    clusters << text.mid(start, end - start);
  }
  return clusters;
}

QString canonicalForm(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString out = nfd->normalize(toIcu(text), status);
  return U_FAILURE(status) ? text : fromIcu(out);
}

int compareCanonical(const QString& a, const QString& b) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString x = toIcu(a);
  icu::UnicodeString y = toIcu(b);
  if (U_SUCCESS(status)) {
    x = nfc->normalize(x, status);
    y = nfc->normalize(y, status);
  }
  // Code point order, not UTF-16 unit order.
  const int r = x.compareCodePointOrder(y);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

}  // namespace sorvane::text
