#pragma once
// Whether a text reads as a bulleted list. Pure function; any thread.

#include <QString>

namespace sorvane {

// True once two lines (split at "\n") start, after leading whitespace, with "・", "-", "•" or "*".
bool looksLikeBulletList(const QString& text);

}  // namespace sorvane
