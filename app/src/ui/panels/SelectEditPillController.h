#pragma once
// The select-edit pill: a 240 x 26 overlay that clicks pass through, shown while its state holds a message (checked
// on the main loop's next turn after each write of the message), placed 12 points above the bar's anchor rectangle
// and at least 8 inside the visible frame, stacked directly below the bar, and re-placed whenever a message is set
// and whenever the bar moves or resizes or the displays change. Main thread only.

#include "src/ui/panels/AnchoredOverlay.h"
#include "src/ui/panels/SelectEditPillState.h"
#include "platform/Displays.h"
#include "platform/Scheduler.h"

#include <QObject>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace sorvane {

class NextTurnVisibility;
class OverlayPanel;

class SelectEditPillController : public QObject {
 public:
  static constexpr QSize size{240, 26};

  // `anchorRect`: the bar's anchor rectangle in Qt's global pixels; `anchorWindow`: the bar panel. `displays` and
  // `scheduler` (the error message's dismissal) must outlive the controller.
  SelectEditPillController(std::function<std::optional<QRect>()> anchorRect, std::function<QWidget*()> anchorWindow,
                           platform::Displays& displays, platform::Scheduler& scheduler);
  ~SelectEditPillController() override;

  SelectEditPillState& state() { return state_; }
  // None until first shown.
  OverlayPanel* panel() const;
  void layout();

 private:
  void buildPanel();

  SelectEditPillState state_;
  std::function<std::optional<QRect>()> anchorRect_;
  platform::Displays& displays_;
  std::unique_ptr<NextTurnVisibility> visibility_;
  AnchoredOverlay overlay_;  // last: its panel goes first
};

}  // namespace sorvane
