/*
 * Reads numbers and truth values leniently, giving 0 or false instead of an error. The text
 * readers scan by hand to find the usable leading part; the QVariant overloads choose a reading by
 * stored type and send texts to the text readers. Results too large for int are held at its
 * limits.
 */
#include "HalvoHtmlView/TextValue.h"

#include "Common/HalvoText.h"

#include <QString>

#include <cmath>
#include <limits>

namespace halvo {
namespace {

// Takes ASCII digits only; QChar::isDigit would also accept the decimal digits of other scripts.
bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

int saturatedInt(double value) {
  if (std::isnan(value)) return 0;
  // The limits are checked before the cast, because converting a double outside the int range is
  // undefined behaviour. 3e9 gives 2147483647.
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return static_cast<int>(value);
}

}  // namespace

double TextValue::leadingDouble(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i].isSpace()) ++i;
  const qsizetype start = i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  qsizetype digits = 0;
  while (i < n && isDigit(text[i])) ++i, ++digits;
  if (i < n && text[i] == u'.') {
    ++i;
    while (i < n && isDigit(text[i])) ++i, ++digits;
  }
  // Digits on both sides of the point are counted, so ".5" reads as 0.5, while "-." has none and
  // reads as 0.
  if (digits == 0) return 0;
  // The end moves past the "e" only when an exponent digit follows: "2em" is cut to "2", "2e3" is
  // read whole as 2000.
  qsizetype end = i;
  if (i < n && (text[i] == u'e' || text[i] == u'E')) {
    qsizetype j = i + 1;
    if (j < n && (text[j] == u'+' || text[j] == u'-')) ++j;
    if (j < n && isDigit(text[j])) {
      while (j < n && isDigit(text[j])) ++j;
      end = j;
    }
  }
  bool ok = false;
  const double value = text.mid(start, end - start).toString().toDouble(&ok);
  return ok && std::isfinite(value) ? value : 0;
}

bool TextValue::boolValue(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i].isSpace()) ++i;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) ++i;
  while (i < n && text[i] == u'0') ++i;
  if (i >= n) return false;
  const QChar c = text[i];
  // Only the first character after the zeros counts, so "0.5" stops at the point and is false.
  return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

int TextValue::intValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString: {
      // The 64-bit result is compared with the int limits before it is narrowed, so a large number
      // cannot wrap round.
      const int64_t v = HalvoText::leadingInteger(value.toString());
      if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
      if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
      return static_cast<int>(v);
    }
    case QMetaType::Bool:
      return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      // Going through double loses nothing here: 64-bit values too large for an exact double lie
      // far outside int and saturate anyway.
      return saturatedInt(value.toDouble());
    default:
      return 0;
  }
}

bool TextValue::boolValue(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::QString:
      // The temporary string lives until the call returns, so the view stays valid.
      return boolValue(QStringView(value.toString()));
    case QMetaType::Bool:
      return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return value.toDouble() != 0;
    default:
      return false;
  }
}

}  // namespace halvo
