/*
 * Owns the voice bar's panel and joins its parts: the view inside it, the follower that places it
 * and the balloon above it. buildPanel() creates them once and forwards the view's requests to the
 * owner's callbacks. State changes go through sizeRuleChanged() to applyBarSize() and
 * setBarFrame(), which grow the panel at once and shrink it after a delay. The follower's poll
 * also feeds the pointer's position back into the bar state.
 */
#include "src/ui/panels/FloatingWindowController.h"

#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "src/ui/panels/VoiceBarView.h"

#include <QCursor>
#include <QMenu>
#include <QMetaObject>
#include <QScreen>
#include <QVBoxLayout>

namespace sorvane {

FloatingWindowController::FloatingWindowController(platform::Displays& displays, platform::Scheduler& scheduler,
                                                   const AppSettings& settings, bool allowsDecorativeMotion)
    : displays_(displays),
      scheduler_(scheduler),
      settings_(settings),
      barState_(scheduler, /*isCompactPillEnabled=*/true, allowsDecorativeMotion) {}

FloatingWindowController::~FloatingWindowController() {
  // The order matters: the shrink task uses this object, the balloon asks for the panel as its
  // anchor, and the follower watches the panel, so all three go before the panel is deleted.
  shrinkTask_.reset();
  balloon_.reset();
  follower_.reset();
  delete panel_.data();
}

OverlayPanel* FloatingWindowController::panel() const { return panel_; }

void FloatingWindowController::followMotionPreference(platform::MotionPreference& preference) {
  QPointer<FloatingWindowController> self(this);
  // The preference may call back after this controller is gone, which the guarded pointer turns
  // into a no-op. Assigning onChange replaces any handler set before.
  preference.onChange = [self, &preference] {
    if (self) self->barState_.setAllowsDecorativeMotion(!preference.reducesMotion());
  };
  barState_.setAllowsDecorativeMotion(!preference.reducesMotion());
}

void FloatingWindowController::setContextMenu(QMenu* menu) { contextMenu_.reset(menu); }

void FloatingWindowController::buildPanel() {
  // A second call keeps the existing panel, so the connections below are made once per panel.
  if (panel_) return;
  QPointer<FloatingWindowController> self(this);
  auto* rightClick = new OverlayPanel::RightClickView;
  rightClick->onRightClick = [self] {
    if (self && self->contextMenu_) self->popUpMenu(*self->contextMenu_);
  };
  auto* view = new VoiceBarView(barState_, scheduler_, rightClick);
  // The owner's callback is looked up at the moment of the click, so it may be set or changed
  // after the panel is built. The other forwarding callbacks work the same way.
  view->onToggleRecording = [self] {
    if (self && self->onToggleRecording) self->onToggleRecording();
  };
  view->onToggleLivePreview = [self] {
    if (self && self->onToggleLivePreview) self->onToggleLivePreview();
  };
  view->onOpenMicrophoneMenu = [self] {
    if (!self || !self->onBuildMicrophoneMenu) return;
    // popup() returns while the menu is still open, so the menu must outlive this handler. It is
    // kept until the next request replaces it with a newly built one.
    self->microphoneMenu_.reset(self->onBuildMicrophoneMenu());
    if (self->microphoneMenu_) self->popUpMenu(*self->microphoneMenu_);
  };
  view->onToggleHistory = [self] {
    if (self && self->onToggleHistory) self->onToggleHistory();
  };
  view->onOpenSettings = [self] {
    if (self && self->onOpenSettings) self->onOpenSettings();
  };
  auto* panel = new OverlayPanel(displays_, {.size = VoiceBarView::fullSize, .movableByBackground = true});
  panel->setObjectName(QStringLiteral("VoiceBar"));
  panel->setAttribute(Qt::WA_AlwaysShowToolTips);
  panel->setContent(rightClick);
  auto* fill = new QVBoxLayout(rightClick);  // the view fills the right-click view
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(view);
  panel_ = panel;
  view_ = view;
  // The view fills the panel from its top-left corner: its capsule is the panel's card.
  view->onCapsuleChanged = [panel](const QRectF& capsule) { panel->setOutline(capsule, capsule.height() / 2); };
  panel->setOutline(view->capsuleRect(), view->capsuleRect().height() / 2);

  // The follower places the panel during its construction, so the panel already has its content
  // and outline by now.
  follower_ = std::make_unique<CursorDisplayFollower>(panel, voiceBarOrigin, displays_, scheduler_);
  follower_->onPoll = [self] {
    if (self) self->pollPointer();
  };
  balloon_ = std::make_unique<BalloonWindowController>(
      barState_, settings_, displays_, [self] { return self ? self->barFrame() : std::nullopt; },
      [self]() -> QWidget* { return self ? self->panel() : nullptr; });
  balloon_->startObserving();

  connect(&barState_, &VoiceBarState::changed, this, &FloatingWindowController::sizeRuleChanged);
  // The key-hint request goes as soon as the bar leaves idle.
  connect(
      &barState_, &VoiceBarState::changed, this,
      [this] {
        // The queued delivery keeps setShowBalloon() from changing the state inside its own
        // changed signal. The kind is read on delivery, so a bar that is idle again by then keeps
        // the request.
        if (barState_.appState().kind != AppState::Kind::idle) barState_.setShowBalloon(false);
      },
      Qt::QueuedConnection);
  sizeRuleChanged();  // a new panel takes its proper size on the next turn
}

QSize FloatingWindowController::ruleSize() const {
  return barState_.isCompact() ? VoiceBarView::compactSize : VoiceBarView::fullSize;
}

void FloatingWindowController::sizeRuleChanged() {
  // Several changes before the delivery share one queued call. The size is read only when it runs,
  // so going compact and back to full in between ends at the last applied size and does nothing.
  if (sizeDeliveryPending_) return;
  sizeDeliveryPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Cleared before the size is applied, so a change raised during that work queues a new
        // delivery.
        sizeDeliveryPending_ = false;
        const QSize size = ruleSize();
        if (lastRuleSize_ == size) return;
        lastRuleSize_ = size;
        applyBarSize(size);
      },
      Qt::QueuedConnection);
}

void FloatingWindowController::applyBarSize(QSize size) {
  // A waiting shrink is dropped on every new size, so a bar that grows again within the delay is
  // not shrunk afterwards by the old task.
  shrinkTask_.reset();
  if (!panel_) return;
  const QSize current = panel_->size();
  // Growing happens at once, so that the larger content has room. A size smaller in either
  // direction counts as a shrink and waits for shrinkDelay.
  if (size.width() >= current.width() && size.height() >= current.height()) {
    setBarFrame(size);
    return;
  }
  shrinkTask_ = scheduler_.singleShot(shrinkDelay, [this, size] {
    shrinkTask_.reset();
    setBarFrame(size);
  });
}

void FloatingWindowController::setBarFrame(QSize size) {
  if (!panel_) return;
  const QRect frame = panel_->geometry();
  // The bottom edge and the horizontal middle stay put. A frame at (100, 500) of 200 x 60 has its
  // middle at 200 and its bottom at 560; shrunk to 80 x 20 it moves to (160, 540).
  const int middle = frame.x() + frame.width() / 2;
  const QRect target(middle - size.width() / 2, frame.y() + frame.height() - size.height(), size.width(),
                     size.height());
  if (target == frame) return;
  // The pair tells the follower that this move comes from code; without it, the shift of the
  // origin could count as a drag.
  if (follower_) follower_->beginProgrammaticMove();
  panel_->setGeometry(target);
  if (follower_) follower_->endProgrammaticMove();
}

std::optional<QRect> FloatingWindowController::barFrame() const {
  if (!panel_) return std::nullopt;
  // Uses the size the rule asks for, not the panel's own, which may still be the larger one during
  // the shrink delay. The balloon is thus placed for the size the bar is about to have.
  const QSize size = ruleSize();
  const QRect frame = panel_->frameGeometry();
  // Qt's y grows downward: the rectangle shares the panel's bottom edge.
  const int middle = frame.x() + frame.width() / 2;
  return QRect(middle - size.width() / 2, frame.y() + frame.height() - size.height(), size.width(), size.height());
}

void FloatingWindowController::pollPointer() {
  if (!panel_ || !panel_->isVisible()) return;
  // Tests the panel's whole frame, not the capsule drawn in it, and runs at the follower's poll
  // rate, so the state may lag behind the pointer by one interval.
  barState_.setPointerOver(displays_.frameOf(*panel_).contains(displays_.mouseLocation()));
}

void FloatingWindowController::popUpMenu(QMenu& menu) {
  if (!panel_ || !panel_->content()) return;
  // Read before the callbacks below run, so the menu opens where the pointer was at the request.
  const QPoint at = QCursor::pos();
  bool bracketed = false;
  // Both callbacks must be set; otherwise the menu opens without any notification.
  if (onMenuOverCoveredScreen && isScreenCoveredByOtherApp) {
    const QScreen* screen = panel_->screen();
    if (screen && isScreenCoveredByOtherApp(screen->geometry())) {
      bracketed = true;
      onMenuOverCoveredScreen(true);
    }
  }
  if (bracketed) {
    QPointer<FloatingWindowController> self(this);
    // The closing call is sent only if the opening one was. The single-shot connection matters
    // because the context menu is reused: lasting connections would add up and send one more
    // closing call at each opening.
    connect(
        &menu, &QMenu::aboutToHide, this,
        [self] {
          if (self && self->onMenuOverCoveredScreen) self->onMenuOverCoveredScreen(false);
        },
        Qt::SingleShotConnection);
  }
  menu.popup(at);
}

}  // namespace sorvane
