/*
 * Runs both session kinds through one shared sequence in which only the end-of-text rule, passed
 * in as a lambda, differs.
 */
#include "src/voice/FinishingChain.h"

#include "src/core/ReplacementApplier.h"
#include "src/voice/ResultTextRules.h"

namespace sorvane {

namespace {

template <class EndRule>
QString finish(const FinishingChain& chain, QString text, EndRule endRule) {
  if (chain.fillerRemoval) text = chain.postProcessor.removeFillers(text, chain.customFillerWords);
  // Text such as ", ." is emptied here; the replacement rules are then skipped, so they cannot
  // turn an empty result into text.
  if (!hasSpeechContent(text)) text.clear();
  text = endRule(text);
  if (!text.isEmpty()) text = ReplacementApplier::apply(chain.rules, text);
  return text;
}

}  // namespace

QString FinishingChain::pushToTalk(QString text) const {
  return finish(*this, std::move(text), [](const QString& t) { return finishPushToTalkText(t); });
}

QString FinishingChain::streamChunk(QString text) const {
  return finish(*this, std::move(text), [](const QString& t) { return terminateStreamChunk(t); });
}

}  // namespace sorvane
