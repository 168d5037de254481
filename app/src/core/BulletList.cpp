/*
 * Counts the lines whose first character after white space is a bullet mark, skipping blank lines
 * and stopping at the second hit.
 */
#include "src/core/BulletList.h"

#include "src/core/UnicodeText.h"

#include <unicode/uchar.h>

namespace sorvane {

bool looksLikeBulletList(const QString& text) {
  int bullets = 0;
  for (const QString& line : text.split(u'\n')) {
    qsizetype i = 0;
    while (i < line.size() && u_isUWhiteSpace(line[i].unicode())) ++i;
    if (i >= line.size()) continue;
    // Compare whole characters: "-" followed by a combining mark is another character.
    const QStringView rest = QStringView(line).mid(i);
    const QStringView first = rest.first(text::firstGraphemeLength(rest));
    if (first == u"\u30FB" || first == u"-" || first == u"\u2022" || first == u"*") {
      // "- a", an empty line and "* b" count 1, 1, 2, so the third line returns true.
      if (++bullets >= 2) return true;
    }
  }
  return false;
}

}  // namespace sorvane
