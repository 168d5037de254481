/*
 * Admits a key to a script expression only if it is a plain chain of names and indexes. expression
 * adds the leading dot where needed, and isPropertyPath scans the result segment by segment.
 */
#include "kexcondition/PropertyPath.h"

namespace halvo {

namespace {

bool nameStart(QChar c) { return c.isLetter() || c == u'_' || c == u'$'; }
// Decimal digits of any script count here, while an index takes only 0 to 9.
bool namePart(QChar c) { return nameStart(c) || c.category() == QChar::Number_DecimalDigit; }
bool lineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029); }

}  // namespace

bool PropertyPath::isPropertyPath(const QString& s) {
  if (s.isEmpty()) return false;
  qsizetype i = 0;
  const qsizetype n = s.size();
  while (i < n) {
    if (s[i] == u'.') {
      ++i;
      if (i >= n || !nameStart(s[i])) return false;
      while (i < n && namePart(s[i])) ++i;
    } else if (s[i] == u'[') {
      ++i;
      if (i >= n) return false;
      if (s[i] == u'\'' || s[i] == u'"') {
        const QChar quote = s[i++];
        // The other kind of quote may appear inside the text.
        while (i < n && s[i] != quote) {
          if (s[i] == u'\\' || lineBreak(s[i])) return false;
          ++i;
        }
        if (i >= n) return false;
        ++i;  // closing quote
      } else {
        const qsizetype start = i;
        while (i < n && s[i] >= u'0' && s[i] <= u'9') ++i;
        if (i == start) return false;
      }
      if (i >= n || s[i] != u']') return false;
      ++i;
    } else {
      return false;
    }
  }
  return true;
}

std::optional<QString> PropertyPath::expression(const QString& key) {
  // "a.b" becomes ".a.b" and yields "plist.a.b". An empty key becomes "." and is refused, as no
  // name follows.
  const QString suffix = key.startsWith(u'[') ? key : QStringLiteral(".") + key;
  if (!isPropertyPath(suffix)) return std::nullopt;
  return QStringLiteral("plist") + suffix;
}

}  // namespace halvo
