#pragma once
// Outside input (a condition fragment, a key, a pattern, a path) as it goes into a log line: at most kMaxLength
// characters, so a hostile fragment cannot flood the log.

#include <QString>

namespace halvo {

class LoggedInput {
 public:
  static constexpr qsizetype kMaxLength = 200;

  // The text itself when short enough; else its first kMaxLength characters, "…" and the full length.
  static QString cut(const QString& text);
};

}  // namespace halvo
