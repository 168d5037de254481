#pragma once
// The context of the window in front (the text before the caret, the window's text seen on screen) gathered
// while a dictation runs, for the LLM correction step. Main thread; the coroutine resumes there.

#include "src/core/Types.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace sorvane {

class DeepContextGathering {
 public:
  virtual ~DeepContextGathering() = default;
  virtual QCoro::Task<std::optional<DeepContextData>> gather() = 0;
  // Ends the gathering under way (its upload included); gather() then gives nothing more than it has.
  virtual void cancel() {}
};

}  // namespace sorvane
