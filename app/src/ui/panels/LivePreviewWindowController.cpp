/*
 * Joins the state, the card view and the overlay window. A state change asks visibility_ for a
 * deferred check, which shows or hides overlay_. Once buildPanel() has made the panel, height
 * reports and the overlay's own calls lead to layout(), which sets the panel's geometry. An event
 * filter picks out moves that layout() did not make, and isDetached_ then decides whether layout()
 * follows the bar or keeps the position.
 */
#include "src/ui/panels/LivePreviewWindowController.h"

#include "src/ui/panels/LivePreviewView.h"
#include "src/ui/panels/NextTurnVisibility.h"
#include "src/ui/panels/OverlayAnchorFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"

#include <QEvent>

#include <cmath>

namespace sorvane {

LivePreviewWindowController::LivePreviewWindowController(LivePreviewState& state,
                                                         std::function<std::optional<QRect>()> anchorRect,
                                                         std::function<QWidget*()> anchorWindow,
                                                         platform::Displays& displays)
    : state_(state),
      anchorRect_(std::move(anchorRect)),
      displays_(displays),
      overlay_(displays, std::move(anchorWindow), [this] { buildPanel(); }, [this] { layout(); }) {
  // Each show places the panel over the bar again, wherever it was dragged to before.
  visibility_ = std::make_unique<NextTurnVisibility>(
      [this] { return state_.shouldShowPanel(); },
      [this](bool visible) { overlay_.setVisible(visible, [this] { isDetached_ = false; }); }, true);
  // visibility_ is the receiver, so destroying it ends the connection and drops a check still
  // queued.
  connect(&state_, &LivePreviewState::changed, visibility_.get(), &NextTurnVisibility::notify);
}

LivePreviewWindowController::~LivePreviewWindowController() {
  // The panel goes with overlay_, after this body: its moves no longer reach a controller being taken down.
  if (OverlayPanel* panel = overlay_.panel()) panel->removeEventFilter(this);
}

OverlayPanel* LivePreviewWindowController::panel() const { return overlay_.panel(); }
LivePreviewView* LivePreviewWindowController::view() const { return view_; }

void LivePreviewWindowController::buildPanel() {
  auto* view = new LivePreviewView(state_);
  QPointer<LivePreviewWindowController> self(this);
  view->onClose = [self] {
    if (self) self->state_.setDismissedForSession(true);
  };
  view->onHeightChange = [self](double height) {
    if (self) self->heightReported(height);
  };
  auto* panel = new OverlayPanel(displays_, {.size = QSize(kWidth, kInitialHeight), .movableByBackground = true});
  panel->setObjectName(QStringLiteral("LivePreview"));
  panel->setContent(view);
  panel->setOutlineRadius(LivePreviewView::cardRadius);
  panel->installEventFilter(this);
  // Must come before the height report below, because layout() returns at once while overlay_ has
  // no panel.
  overlay_.adopt(panel);
  view_ = view;
  // The view measured itself before it had a receiver for its height.
  heightReported(view->cardHeight());
}

void LivePreviewWindowController::heightReported(double height) {
  const double rounded = std::ceil(height);
  // Both values are whole numbers, so only a real change passes: after 96, a report of 95.2 rounds
  // up to 96 and is ignored, while 96.4 gives 97 and is laid out.
  if (rounded <= 0 || std::abs(rounded - contentHeight_) < 1) return;
  contentHeight_ = rounded;
  layout();
}

void LivePreviewWindowController::layout() {
  OverlayPanel* panel = overlay_.panel();
  if (!panel) return;
  const platform::ScreenRect current = displays_.frameOf(*panel);
  const double height = contentHeight_ > 0 ? contentHeight_ : current.height;
  // The current position is the fallback: it stays when the panel is detached or when no anchor
  // rectangle or display is found.
  platform::ScreenPoint origin{current.x, current.y};
  const std::optional<QRect> anchorPixels = anchorRect_ ? anchorRect_() : std::nullopt;
  if (!isDetached_ && anchorPixels) {
    if (const auto display = overlayDisplay(displays_, overlay_.anchorWindow(), *panel))
      origin = livePreviewOrigin(displays_.fromQt(*anchorPixels), display->visibleFrame, height);
  }
  const platform::ScreenRect target{origin.x, origin.y, double(kWidth), height};
  if (target == current) return;
  layingOut_ = true;
  panel->setGeometry(displays_.toQt(target));
  layingOut_ = false;
  // Reads back where the window really went, so that rounding or an adjusted position does not
  // later count as a drag.
  const platform::ScreenRect placed = displays_.frameOf(*panel);
  lastLaidOutOrigin_ = platform::ScreenPoint{placed.x, placed.y};
}

bool LivePreviewWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == overlay_.panel() && event->type() == QEvent::Move && !layingOut_) panelMoved();
  return QObject::eventFilter(watched, event);
}

void LivePreviewWindowController::panelMoved() {
  if (!lastLaidOutOrigin_) {
    isDetached_ = true;
    return;
  }
  const platform::ScreenRect now = displays_.frameOf(*overlay_.panel());
  // Measured from the last laid-out origin, not from the previous event, so small steps add up.
  // From (100, 200), a move to (103, 204) is exactly 5 and stays attached; (104, 204) is about 5.7
  // and detaches.
  if (std::hypot(now.x - lastLaidOutOrigin_->x, now.y - lastLaidOutOrigin_->y) > kDragThreshold) isDetached_ = true;
}

}  // namespace sorvane
