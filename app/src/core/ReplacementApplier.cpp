/*
 * Turns the user's rules into an ordered table without duplicate triggers and runs it over a text.
 * apply() gets the table from prepare(), cuts the triggers and the text into clusters, and
 * compares canonical forms while copying unmatched clusters in their original spelling. Because
 * prepare() puts longer triggers first, the first hit at a position is also the longest.
 */
#include "src/core/ReplacementApplier.h"

#include "src/core/TextLimits.h"
#include "src/core/UnicodeText.h"

#include <algorithm>
#include <vector>

namespace sorvane {

namespace {

// A text cut into grapheme clusters, each also in its canonical form for comparison.
struct Clusters {
  // Both lists hold one item per cluster, so one index addresses the same cluster in each.
  QStringList original;
  QStringList canonical;

  explicit Clusters(const QString& text) : original(text::graphemeClusters(text)) {
    canonical.reserve(original.size());
    for (const QString& cluster : original) canonical << text::canonicalForm(cluster);
  }
};

// Positions count clusters, not code units. The length test comes first so that the indexing below
// stays inside the text.
bool matchesAt(const QStringList& text, qsizetype position, const QStringList& trigger) {
  if (position + trigger.size() > text.size()) return false;
  for (qsizetype i = 0; i < trigger.size(); ++i) {
    if (text[position + i] != trigger[i]) return false;
  }
  return true;
}

}  // namespace

QList<ReplacementApplier::PreparedRule> ReplacementApplier::prepare(const QList<ReplacementEntry>& rules) {
  struct Keyed {
    QString canonicalKey;
    PreparedRule rule;
  };
  std::vector<Keyed> map;
  for (const ReplacementEntry& entry : rules) {
    if (trimmedWhitespace(entry.replace).isEmpty()) continue;
    if (scalarCountIgnoringTrailingNewlines(entry.replace) > kReplacementTriggerLimit) continue;
    const QString key = text::canonicalForm(entry.replace);
    auto existing = std::find_if(map.begin(), map.end(), [&](const Keyed& k) { return k.canonicalKey == key; });
    if (existing != map.end()) {
      existing->rule.replacement = entry.with;  // the later rule wins; the first spelling stays the key
      continue;
    }
    map.push_back({key, {entry.replace, entry.with, text::graphemeClusters(entry.replace).size()}});
  }
  std::sort(map.begin(), map.end(), [](const Keyed& a, const Keyed& b) {
    if (a.rule.length != b.rule.length) return a.rule.length > b.rule.length;
    return text::compareCanonical(a.rule.trigger, b.rule.trigger) < 0;
  });
  QList<PreparedRule> prepared;
  prepared.reserve(static_cast<qsizetype>(map.size()));
  for (Keyed& k : map) prepared.append(std::move(k.rule));
  return prepared;
}

QString ReplacementApplier::apply(const QList<ReplacementEntry>& rules, const QString& text) {
  if (rules.isEmpty() || text.isEmpty()) return text;
  const QList<PreparedRule> prepared = prepare(rules);
  if (prepared.isEmpty()) return text;

  std::vector<QStringList> triggers;
  triggers.reserve(static_cast<size_t>(prepared.size()));
  // Same order as `prepared`, so index r picks both a trigger and its replacement.
  for (const PreparedRule& rule : prepared) triggers.push_back(Clusters(rule.trigger).canonical);

  const Clusters input(text);
  QString output;
  output.reserve(text.size());
  qsizetype position = 0;
  while (position < input.original.size()) {
    bool replaced = false;
    // With "ab"→"x" and "a"→"y", the text "aab" gives "yx": at 0 "ab" fails and "a" matches, at 1
    // "ab" matches.
    for (size_t r = 0; r < triggers.size(); ++r) {
      if (matchesAt(input.canonical, position, triggers[r])) {
        output += prepared[static_cast<qsizetype>(r)].replacement;
        // Blank triggers were skipped in prepare(), so this advances by at least one cluster and
        // the loop ends.
        position += triggers[r].size();
        replaced = true;
        break;
      }
    }
    if (!replaced) {
      output += input.original[position];
      ++position;
    }
  }
  return output;
}

}  // namespace sorvane
