#pragma once
// Applies the user's replacement rules to one recognised text in a single left-to-right scan: at each position
// the longest matching trigger wins, matches never overlap, inserted text is not scanned again, and a trigger
// matches anywhere (no word boundaries). Matching compares extended grapheme clusters under canonical
// equivalence, case-sensitively: "e" does not match inside "é" written as e + U+0301, while a precomposed "é"
// trigger matches the decomposed letter.
//
// Thread-safety: stateless; any thread.

#include "src/core/Types.h"

#include <QList>
#include <QString>

namespace sorvane {

class ReplacementApplier {
 public:
  struct PreparedRule {
    QString trigger;       // as stored (untrimmed)
    QString replacement;
    qsizetype length = 0;  // the trigger's length in grapheme clusters
    bool operator==(const PreparedRule&) const = default;
  };

  // The text with the rules applied; unchanged when there are no rules, no text, or no usable rule.
  static QString apply(const QList<ReplacementEntry>& rules, const QString& text);

  // The usable rules in matching order: triggers blank after trimming or over 64 scalars are skipped; of
  // canonically equal triggers the later rule's replacement wins; longest trigger first, equal lengths by trigger
  // text ascending.
  static QList<PreparedRule> prepare(const QList<ReplacementEntry>& rules);
};

}  // namespace sorvane
