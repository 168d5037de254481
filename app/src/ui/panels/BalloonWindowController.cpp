#include "src/ui/panels/BalloonWindowController.h"

#include "src/ui/panels/BalloonView.h"
#include "src/ui/panels/NextTurnVisibility.h"
#include "src/ui/panels/OverlayAnchorFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"


namespace sorvane {

BalloonWindowController::BalloonWindowController(VoiceBarState& state, const AppSettings& settings,
                                                 platform::Displays& displays,
                                                 std::function<std::optional<QRect>()> anchorRect,
                                                 std::function<QWidget*()> anchorWindow)
    : state_(state),
      settings_(settings),
      displays_(displays),
      anchorRect_(std::move(anchorRect)),
      anchorWindow_(std::move(anchorWindow)) {}

BalloonWindowController::~BalloonWindowController() {
  follower_.reset();
  delete panel_.data();
}

OverlayPanel* BalloonWindowController::panel() const { return panel_; }

void BalloonWindowController::startObserving() {
  visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.shouldShowBalloon(); },
                                                     [this](bool visible) { setVisible(visible); }, true);
  connect(&state_, &VoiceBarState::changed, visibility_.get(), &NextTurnVisibility::notify);
}

void BalloonWindowController::setVisible(bool visible) {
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

void BalloonWindowController::buildPanel() {
  if (panel_) return;
  auto* panel = new OverlayPanel(displays_, {.size = size, .ignoresMouseEvents = true});
  panel->setObjectName(QStringLiteral("NoticeBalloon"));
  auto* view = new BalloonView(state_, settings_);
  panel->setContent(view);
  // The view fills the panel from its top-left corner: its card is the panel's card.
  view->onCardChanged = [panel, view] { panel->setOutline(view->cardRect(), BalloonView::cardRadius); };
  view->onCardChanged();
  panel_ = panel;
  QPointer<BalloonWindowController> self(this);
  follower_ = std::make_unique<OverlayAnchorFollower>(anchorWindow_ ? anchorWindow_() : nullptr, displays_, [self] {
    if (self) self->layout();
  });
}

void BalloonWindowController::layout() {
  if (!panel_ || !anchorRect_) return;
  placeOverAnchor(*panel_, displays_, anchorRect_(), anchorWindow_ ? anchorWindow_() : nullptr, size, balloonOrigin);
}

}  // namespace sorvane
