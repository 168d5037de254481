/*
 * Percent-encodes text, reads leading integers and decodes strict UTF-8. The encoder joins
 * surrogate pairs into code points, lets ICU's category decide whether each one is copied or
 * escaped, and builds the escaped bytes by hand.
 */
#include "Common/HalvoText.h"

#include <QStringDecoder>

#include <unicode/uchar.h>

#include <limits>

namespace halvo {
namespace {

bool keeps(char32_t c) {
  const uint32_t mask = U_GET_GC_MASK(static_cast<UChar32>(c));
  return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// U+20AC falls in the three-byte branch: 0xE0|0x2, 0x80|0x02 and 0x80|0x2C give E2 82 AC, written
// as "%E2%82%AC". The caller has already replaced lone surrogates, so none reaches this encoder.
void appendUtf8Escaped(QString& out, char32_t c) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  unsigned char bytes[4];
  int n = 0;
  if (c < 0x80) {
    bytes[n++] = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    bytes[n++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    bytes[n++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    bytes[n++] = static_cast<unsigned char>(0xF0 | (c >> 18));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    bytes[n++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  for (int i = 0; i < n; ++i) {
    out += u'%';
    out += QLatin1Char(kHex[bytes[i] >> 4]);
    out += QLatin1Char(kHex[bytes[i] & 0xF]);
  }
}

}  // namespace

QString HalvoText::percentEncodeKeepingAlphanumerics(QStringView text) {
  QString out;
  // Three characters per unit fits ASCII that is all escaped; other text may need more, and the
  // string then grows.
  out.reserve(text.size() * 3);
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i) {
    char32_t c = text[i].unicode();
    qsizetype units = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(text[i + 1].unicode())) {
      c = QChar::surrogateToUcs4(text[i], text[i + 1]);
      units = 2;
    } else if (QChar::isSurrogate(c)) {
      c = 0xFFFD;
    }
    // U+FFFD is a symbol, so a replaced lone surrogate takes the escaping branch and its original
    // unit is not copied by mid().
    if (keeps(c)) {
      out += text.mid(i, units);
    } else {
      appendUtf8Escaped(out, c);
    }
    // A pair used two units; the loop's own ++i accounts for one of them.
    i += units - 1;
  }
  return out;
}

int64_t HalvoText::leadingInteger(QStringView text) {
  qsizetype i = 0;
  const qsizetype n = text.size();
  while (i < n && text[i].isSpace()) ++i;
  bool negative = false;
  if (i < n && (text[i] == u'+' || text[i] == u'-')) {
    negative = text[i] == u'-';
    ++i;
  }
  // Accumulate towards the sign so that INT64_MIN is reachable.
  int64_t value = 0;
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    const int digit = text[i].unicode() - u'0';
    if (negative) {
      // The test runs before the multiplication, which could overflow. At value
      // -922337203685477580 the digit 8 passes and gives exactly INT64_MIN, while the digit 9
      // makes the bound -922337203685477579 and returns kMin.
      if (value < (kMin + digit) / 10) return kMin;
      value = value * 10 - digit;
    } else {
      if (value > (kMax - digit) / 10) return kMax;
      value = value * 10 + digit;
    }
  }
  return value;
}

std::optional<QString> HalvoText::strictUtf8(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the bytes an error instead of keeping it for
  // a next call. The error flag is meaningful only once the conversion to QString has run.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace halvo
