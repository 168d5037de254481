#pragma once
// Consecutive dictations into one text must not run together ("…tomorrowthe meeting…"): a text that starts with a
// letter or digit goes in with one space before it when the text before the caret ends with one, and both are of
// scripts written with spaces between words. Scripts written without them (Han, kana, Thai, Lao, Khmer, Myanmar,
// Tibetan, Yi, and the full-width forms that go with them) never get one.
//
// Thread-safety: pure functions; any thread.

#include <QString>

namespace sorvane::delivery {

class TextSpacing {
 public:
  // Whether `text`, put right after `before`, needs a space in front.
  static bool needsSpaceBefore(const QString& before, const QString& text);

  // A letter or digit of a script written with spaces between words.
  static bool isSpacedWordCharacter(char32_t c);
};

}  // namespace sorvane::delivery
