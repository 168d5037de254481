#pragma once
// Text rules the helper suite shares.

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace halvo {

class HalvoText {
 public:
  // Percent-encoding for form values: characters of the Unicode categories L (letters), M (marks) and N (numbers)
  // stay as they are; every other character becomes "%XX" (upper-case hex) per byte of its UTF-8 form. A lone
  // surrogate is encoded as U+FFFD. "a b&c" -> "a%20b%26c", "1.0.0" -> "1%2E0%2E0".
  static QString percentEncodeKeepingAlphanumerics(QStringView text);

  // The integer value of a text: leading white space, an optional '+' or '-', then ASCII digits, up to the first
  // other character; 0 when there are no digits; saturated at the int64 range.
  // "  42abc" -> 42, "-7" -> -7, "x1" -> 0, "99999999999999999999" -> INT64_MAX.
  static int64_t leadingInteger(QStringView text);

  // The text of bytes that must be UTF-8: no value when any byte sequence is not (overlong forms, surrogates and
  // code points past U+10FFFF included). Empty bytes give a null QString, as QStringDecoder does.
  static std::optional<QString> strictUtf8(const QByteArray& bytes);
};

}  // namespace halvo
