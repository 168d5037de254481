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
    : state_(state), anchorRect_(std::move(anchorRect)), anchorWindow_(std::move(anchorWindow)), displays_(displays) {
  visibility_ = std::make_unique<NextTurnVisibility>([this] { return state_.shouldShowPanel(); },
                                                     [this](bool visible) { setVisible(visible); }, true);
  connect(&state_, &LivePreviewState::changed, visibility_.get(), &NextTurnVisibility::notify);
}

LivePreviewWindowController::~LivePreviewWindowController() {
  follower_.reset();
  if (panel_) panel_->removeEventFilter(this);
  delete panel_.data();
}

OverlayPanel* LivePreviewWindowController::panel() const { return panel_; }
LivePreviewView* LivePreviewWindowController::view() const { return view_; }

void LivePreviewWindowController::setVisible(bool visible) {
  if (!visible) {
    if (panel_) panel_->hide();
    return;
  }
  buildPanel();
  QWidget* anchor = anchorWindow_ ? anchorWindow_() : nullptr;
  if (!anchor) return;
  isDetached_ = false;
  layout();
  panel_->orderBelow(*anchor);
}

void LivePreviewWindowController::buildPanel() {
  if (panel_) return;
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
  panel_ = panel;
  view_ = view;
  follower_ = std::make_unique<OverlayAnchorFollower>(anchorWindow_ ? anchorWindow_() : nullptr, displays_, [self] {
    if (self) self->layout();
  });
  // The view measured itself before it had a receiver for its height.
  heightReported(view->cardHeight());
}

void LivePreviewWindowController::heightReported(double height) {
  const double rounded = std::ceil(height);
  if (rounded <= 0 || std::abs(rounded - contentHeight_) < 1) return;
  contentHeight_ = rounded;
  layout();
}

void LivePreviewWindowController::layout() {
  if (!panel_) return;
  const platform::ScreenRect current = displays_.frameOf(*panel_);
  const double height = contentHeight_ > 0 ? contentHeight_ : current.height;
  platform::ScreenPoint origin{current.x, current.y};
  const std::optional<QRect> anchorPixels = anchorRect_ ? anchorRect_() : std::nullopt;
  if (!isDetached_ && anchorPixels) {
    if (const auto display = overlayDisplay(displays_, anchorWindow_ ? anchorWindow_() : nullptr, *panel_))
      origin = livePreviewOrigin(displays_.fromQt(*anchorPixels), display->visibleFrame, height);
  }
  const platform::ScreenRect target{origin.x, origin.y, double(kWidth), height};
  if (target == current) return;
  layingOut_ = true;
  panel_->setGeometry(displays_.toQt(target));
  layingOut_ = false;
  const platform::ScreenRect placed = displays_.frameOf(*panel_);
  lastLaidOutOrigin_ = platform::ScreenPoint{placed.x, placed.y};
}

bool LivePreviewWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Move && !layingOut_) panelMoved();
  return QObject::eventFilter(watched, event);
}

void LivePreviewWindowController::panelMoved() {
  if (!lastLaidOutOrigin_) {
    isDetached_ = true;
    return;
  }
  const platform::ScreenRect now = displays_.frameOf(*panel_);
  if (std::hypot(now.x - lastLaidOutOrigin_->x, now.y - lastLaidOutOrigin_->y) > kDragThreshold) isDetached_ = true;
}

}  // namespace sorvane
