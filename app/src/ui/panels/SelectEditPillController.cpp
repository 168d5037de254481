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
    : state_(scheduler), anchorRect_(std::move(anchorRect)), anchorWindow_(std::move(anchorWindow)),
      displays_(displays) {
  // Every write counts (an equal message places the pill again); writes within one turn are seen once.
  visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.message().has_value(); },
                                                     [this](bool visible) { updateVisibility(visible); }, false);
  connect(&state_, &SelectEditPillState::messageChanged, visibility_.get(), &NextTurnVisibility::notify);
}

SelectEditPillController::~SelectEditPillController() {
  follower_.reset();
  delete panel_.data();
}

OverlayPanel* SelectEditPillController::panel() const { return panel_; }

void SelectEditPillController::updateVisibility(bool visible) {
  if (!visible) {
    if (panel_) panel_->hide();
    return;
  }
  buildPanel();
  QWidget* anchor = anchorWindow_ ? anchorWindow_() : nullptr;
  if (!anchor) return;
  layout();
  panel_->orderBelow(*anchor);
}

void SelectEditPillController::buildPanel() {
  if (panel_) return;
  auto* panel = new OverlayPanel(displays_, {.size = size, .movableByBackground = true, .ignoresMouseEvents = true});
  panel->setObjectName(QStringLiteral("SelectEditPill"));
  panel->setContent(new SelectEditPillView(state_));
  panel->setOutlineRadius(SelectEditPillView::cardRadius);
  panel_ = panel;
  QPointer<SelectEditPillController> self(this);
  follower_ = std::make_unique<OverlayAnchorFollower>(anchorWindow_ ? anchorWindow_() : nullptr, displays_, [self] {
    if (self) self->layout();
  });
}

void SelectEditPillController::layout() {
  if (!panel_ || !anchorRect_) return;
  placeOverAnchor(*panel_, displays_, anchorRect_(), anchorWindow_ ? anchorWindow_() : nullptr, size,
                  selectEditPillOrigin);
  panel_->update();
}

}  // namespace sorvane
