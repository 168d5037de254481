/*
 * Works out which tutorial step follows another and how the steps group into numbered pages. Page
 * numbers come from regrouping the given list on each call, so no state is kept and a shorter list
 * gets its own numbering.
 */
#include "src/core/TutorialPages.h"

namespace sorvane {

namespace tutorial {

bool isDemo(TutorialStep step) {
  return step == TutorialStep::editDemo || step == TutorialStep::replaceDemo;
}

qsizetype indexAfter(qsizetype index, const QList<TutorialStep>& steps) {
  if (index < 0 || index >= steps.size()) return index;
  const qsizetype next = index + (isDemo(steps[index]) ? 2 : 1);
  // With five steps and a demo at index 3, next is 5 and is cut back to 4.
  return std::min(next, steps.size() - 1);
}

QList<QList<TutorialStep>> pages(const QList<TutorialStep>& steps) {
  QList<QList<TutorialStep>> result;
  for (TutorialStep step : steps) {
    if (step == TutorialStep::welcome || step == TutorialStep::done) continue;
    const bool isTry = step == TutorialStep::editTry || step == TutorialStep::replaceTry;
    // Either demo accepts either try step. Once one has joined, the page no longer ends with a
    // demo, so a second try step starts its own page.
    if (isTry && !result.isEmpty() && !result.last().isEmpty() && isDemo(result.last().last())) {
      result.last().append(step);
    } else {
      result.append({step});
    }
  }
  return result;
}

std::optional<std::pair<int, int>> pagePosition(TutorialStep step, const QList<TutorialStep>& steps) {
  if (!steps.contains(TutorialStep::editDemo)) return std::nullopt;
  const QList<QList<TutorialStep>> grouped = pages(steps);
  for (qsizetype i = 0; i < grouped.size(); ++i) {
    if (grouped[i].contains(step)) return std::pair<int, int>(static_cast<int>(i + 1), static_cast<int>(grouped.size()));
  }
  return std::nullopt;
}

}  // namespace tutorial

}  // namespace sorvane
