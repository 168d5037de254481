/*
 * Links the voice bar state to an overlay panel that holds a BalloonView. After startObserving(),
 * a state change notifies visibility_, which asks shouldShowBalloon() and hands the answer to
 * overlay_. The overlay has buildPanel() to create the panel and layout() to place it over the
 * bar.
 */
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
      overlay_(displays, std::move(anchorWindow), [this] { buildPanel(); }, [this] { layout(); }) {}

BalloonWindowController::~BalloonWindowController() = default;

OverlayPanel* BalloonWindowController::panel() const { return overlay_.panel(); }

void BalloonWindowController::startObserving() {
  visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.shouldShowBalloon(); },
                                                     [this](bool visible) { overlay_.setVisible(visible); }, true);
  // visibility_ is the receiver, so the connection ends with it, also when a second call replaces
  // it.
  connect(&state_, &VoiceBarState::changed, visibility_.get(), &NextTurnVisibility::notify);
}

void BalloonWindowController::buildPanel() {
  auto* panel = new OverlayPanel(displays_, {.size = size, .ignoresMouseEvents = true});
  panel->setObjectName(QStringLiteral("NoticeBalloon"));
  auto* view = new BalloonView(state_, settings_);
  panel->setContent(view);
  // The view fills the panel from its top-left corner: its card is the panel's card.
  view->onCardChanged = [panel, view] { panel->setOutline(view->cardRect(), BalloonView::cardRadius); };
  // The callback was attached after setContent(), so a resize during that call went unreported;
  // this gives the panel its first outline.
  view->onCardChanged();
  overlay_.adopt(panel);
}

void BalloonWindowController::layout() {
  OverlayPanel* panel = overlay_.panel();
  // Without a panel or an anchor function there is nothing to place. The anchor is asked for on
  // each call, so the bar's current rectangle counts.
  if (!panel || !anchorRect_) return;
  placeOverAnchor(*panel, displays_, anchorRect_(), overlay_.anchorWindow(), size, balloonOrigin);
}

}  // namespace sorvane
