#include "src/delivery/TypingPlan.h"

#include <QChar>

namespace sorvane::delivery {

namespace {

bool typeableCodePoint(char32_t c) {
  if (c == U'\n' || c == U'\t') return true;
  switch (QChar::category(c)) {
    case QChar::Other_Control:     // C0 and C1 controls: Escape, Backspace, Delete, CR…
    case QChar::Other_Surrogate:   // only reached by a lone surrogate
    case QChar::Other_NotAssigned:  // includes the non-characters U+FFFE, U+FFFF, …
      return false;
    default:
      return true;
  }
}

}  // namespace

QString TypingPlan::typeable(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar unit = text.at(i);
    if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      const char32_t c = QChar::surrogateToUcs4(unit, text.at(i + 1));
      if (typeableCodePoint(c)) {
        out.append(unit);
        out.append(text.at(i + 1));
      }
      ++i;
      continue;
    }
    if (typeableCodePoint(unit.unicode())) out.append(unit);
  }
  return out;
}

std::vector<TypingChunk> TypingPlan::chunks(const QString& text) {
  std::vector<TypingChunk> out;
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = std::min(start + kChunkUnits, text.size());
    // Never split a surrogate pair: its high half moves to the next chunk with its low half.
    if (end < text.size() && end > start + 1 && text.at(end - 1).isHighSurrogate() && text.at(end).isLowSurrogate())
      --end;
    out.push_back({text.mid(start, end - start), start});
    start = end;
  }
  return out;
}

}  // namespace sorvane::delivery
