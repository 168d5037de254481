#include "src/delivery/TextSpacing.h"

#include <QChar>

namespace sorvane::delivery {

namespace {

bool isUnspacedScript(QChar::Script script) {
  switch (script) {
    case QChar::Script_Han:
    case QChar::Script_Hiragana:
    case QChar::Script_Katakana:
    case QChar::Script_Bopomofo:
    case QChar::Script_Thai:
    case QChar::Script_Lao:
    case QChar::Script_Khmer:
    case QChar::Script_Myanmar:
    case QChar::Script_Tibetan:
    case QChar::Script_Yi:
      return true;
    default:
      return false;
  }
}

char32_t firstCodePoint(const QString& text) {
  if (text.isEmpty()) return 0;
  if (text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate())
    return QChar::surrogateToUcs4(text[0], text[1]);
  return text[0].unicode();
}

char32_t lastCodePoint(const QString& text) {
  const qsizetype n = text.size();
  if (n == 0) return 0;
  if (n > 1 && text[n - 1].isLowSurrogate() && text[n - 2].isHighSurrogate())
    return QChar::surrogateToUcs4(text[n - 2], text[n - 1]);
  return text[n - 1].unicode();
}

}  // namespace

bool TextSpacing::isSpacedWordCharacter(char32_t c) {
  if (!QChar::isLetterOrNumber(c)) return false;
  if (c >= 0xFF00 && c <= 0xFFEF) return false;  // full-width and half-width forms: CJK text
  return !isUnspacedScript(QChar::script(c));
}

bool TextSpacing::needsSpaceBefore(const QString& before, const QString& text) {
  return isSpacedWordCharacter(lastCodePoint(before)) && isSpacedWordCharacter(firstCodePoint(text));
}

}  // namespace sorvane::delivery
