#pragma once
// The order and paging of the "Getting Started" tutorial's steps. Pure functions; any thread.

#include "src/core/Types.h"

#include <QList>

#include <optional>
#include <utility>

namespace sorvane {

namespace tutorial {
// editDemo and replaceDemo.
bool isDemo(TutorialStep step);
// The index of the step shown after `index`: +2 after a demo (its practice step is skipped), else +1, at most
// the last index; an index outside the list is returned unchanged.
qsizetype indexAfter(qsizetype index, const QList<TutorialStep>& steps);
// welcome and done make no page; a try step joins the previous page when that ends with a demo step; every other
// step starts a page.
QList<QList<TutorialStep>> pages(const QList<TutorialStep>& steps);
// (1-based page number, page count) of the first page holding `step`; no value when the list has no editDemo or
// no page holds the step.
std::optional<std::pair<int, int>> pagePosition(TutorialStep step, const QList<TutorialStep>& steps);
}  // namespace tutorial

}  // namespace sorvane
