#pragma once
// The select-edit pill, anchored to the voice bar. A placeholder until the panels are built. Main thread only.

#include "src/ui/panels/SelectEditPillState.h"

#include <QRect>
#include <QWidget>

#include <functional>
#include <optional>

namespace sorvane {

class SelectEditPillController {
 public:
  // `scheduler` (the error message's dismissal) must outlive the controller.
  SelectEditPillController(std::function<std::optional<QRect>()> anchorRect, std::function<QWidget*()> anchorWindow,
                           platform::Scheduler& scheduler)
      : state_(scheduler), anchorRect_(std::move(anchorRect)), anchorWindow_(std::move(anchorWindow)) {}

  SelectEditPillState& state() { return state_; }

 private:
  SelectEditPillState state_;
  std::function<std::optional<QRect>()> anchorRect_;
  std::function<QWidget*()> anchorWindow_;
};

}  // namespace sorvane
