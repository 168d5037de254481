/*
 * Ties a message state to the overlay panel that shows it. A write to state_ reaches visibility_,
 * which looks for a message and has overlay_ show or hide. overlay_ calls back into buildPanel()
 * for the panel and layout() for its place, while the panel's view reads the same state_ by
 * reference.
 */
#include "src/ui/panels/SelectEditPillController.h"

#include "src/ui/panels/NextTurnVisibility.h"
#include "src/ui/panels/OverlayAnchorFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "src/ui/panels/SelectEditPillView.h"


namespace sorvane {

SelectEditPillController::SelectEditPillController(std::function<std::optional<QRect>()> anchorRect,
                                                   std::function<QWidget*()> anchorWindow,
                                                   platform::Displays& displays, platform::Scheduler& scheduler)
    : state_(scheduler), anchorRect_(std::move(anchorRect)), displays_(displays),
      overlay_(displays, std::move(anchorWindow), [this] { buildPanel(); }, [this] { layout(); }) {
  // Every write counts (an equal message places the pill again); writes within one turn are seen once.
  visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.message().has_value(); },
                                                     [this](bool visible) { overlay_.setVisible(visible); }, false);
  connect(&state_, &SelectEditPillState::messageChanged, visibility_.get(), &NextTurnVisibility::notify);
}

// Defined here because the header only forward-declares NextTurnVisibility, and the unique_ptr
// needs the complete type to delete it.
SelectEditPillController::~SelectEditPillController() = default;

OverlayPanel* SelectEditPillController::panel() const { return overlay_.panel(); }

void SelectEditPillController::buildPanel() {
  auto* panel = new OverlayPanel(displays_, {.size = size, .movableByBackground = true, .ignoresMouseEvents = true});
  panel->setObjectName(QStringLiteral("SelectEditPill"));
  panel->setContent(new SelectEditPillView(state_));
  panel->setOutlineRadius(SelectEditPillView::cardRadius);
  overlay_.adopt(panel);
}

void SelectEditPillController::layout() {
  OverlayPanel* panel = overlay_.panel();
  // There is no panel before the first showing, and calling an empty std::function would throw. An
  // anchor function that returns no rectangle is not stopped here; placeOverAnchor() receives the
  // empty optional.
  if (!panel || !anchorRect_) return;
  placeOverAnchor(*panel, displays_, anchorRect_(), overlay_.anchorWindow(), size, selectEditPillOrigin);
  panel->update();
}

}  // namespace sorvane
