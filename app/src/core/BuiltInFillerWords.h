#pragma once
// The built-in filler words, in their order (the order decides ties when the remover sorts by length). The
// settings store compares a user's list against it and the filler-word remover uses it when the user keeps it.

#include <QStringList>

namespace sorvane {

inline QStringList builtInFillerWords() {
  return {QStringLiteral("えーと"), QStringLiteral("えっと"), QStringLiteral("えー"),    QStringLiteral("あのー"),
          QStringLiteral("あー"),   QStringLiteral("うーん"), QStringLiteral("んー"),    QStringLiteral("そのー"),
          QStringLiteral("ですので"), QStringLiteral("心の声"), QStringLiteral("フフフ")};
}

}  // namespace sorvane
