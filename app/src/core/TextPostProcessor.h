#pragma once
// Removes spoken Japanese filler words from a recognised text, then tidies the commas and spaces the removal
// leaves behind. Patterns are ICU regular expressions: case-sensitive, no anchors or word boundaries for the
// fillers, "^"/"$" meaning the whole text for the clean-up.
//
// Thread-safety: no mutable state; removeFillers() may run on any thread concurrently. The clean-up rules are
// compiled once per process on first use.

#include "platform/Logger.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane {

class TextPostProcessor {
 public:
  // The built-in list, in tie-break order.
  static const QStringList& builtInFillerWords();

  explicit TextPostProcessor(platform::Logger logger = platform::Logger(QStringLiteral("TextPostProcessor")));

  // `customWords`: the user's list (replaces the built-in list, even when empty); no value uses the built-in list.
  // Returns `text` unchanged when nothing matched; the clean-up runs only after something was removed.
  QString removeFillers(const QString& text, const std::optional<QStringList>& customWords = std::nullopt) const;

  // Number of clean-up rules that compiled (5 in a sound build).
  static int cleanupRuleCount();

 private:
  platform::Logger logger_;
};

}  // namespace sorvane
