#pragma once
// The local clean-up a recognised text passes after the LLM step, in its fixed order: filler-word removal (when
// on), the punctuation-only test, the end-of-text rule of the session kind, then the session's replacement rules.
// A value copied once per result, so that it can run on any thread.
//
// Thread-safety: const members may run on any thread, also concurrently.

#include "src/core/TextPostProcessor.h"
#include "src/core/Types.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace sorvane {

struct FinishingChain {
  TextPostProcessor postProcessor;
  bool fillerRemoval = true;
  std::optional<QStringList> customFillerWords;
  QList<ReplacementEntry> rules;

  // Push-to-talk: the final full stop removed. Empty when nothing is left.
  QString pushToTalk(QString text) const;
  // Hands-free chunk or commit: a line ending added. Empty when nothing is left.
  QString streamChunk(QString text) const;
};

}  // namespace sorvane
