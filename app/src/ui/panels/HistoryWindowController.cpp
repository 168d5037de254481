/*
 * Owns the history panel and ties together its state, animation, follower and stored visibility.
 * The panel is built at the first show(). The header's button only flips the collapsed flag; the
 * state's signal then calls setCollapsed(), which picks the limits and target frame and leaves the
 * change to animateTo(). Changes of the frame made here run between beginProgrammaticMove() and
 * endProgrammaticMove() of the follower, and those calls must stay paired whichever way an
 * animation ends.
 */
#include "src/ui/panels/HistoryWindowController.h"

#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/HistoryBodyView.h"
#include "src/ui/panels/HistoryHeaderView.h"
#include "src/ui/panels/HistoryPanel.h"
#include "src/ui/panels/PulseAnimation.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "platform/UserDefaults.h"

#include <QVBoxLayout>

#include <algorithm>

namespace sorvane {

HistoryWindowController::HistoryWindowController(AppSettings& settings, platform::Displays& displays,
                                                 platform::Scheduler& scheduler, const Clock& clock)
    : settings_(settings), displays_(displays), scheduler_(scheduler), clock_(clock) {
  animation_.setDuration(int(animationDuration.count()));
  animation_.setEasingCurve(PulseAnimation::easeInOut());
  QObject::connect(&animation_, &QVariantAnimation::valueChanged, &animation_, [this](const QVariant& value) {
    if (panel_) panel_->setGeometry(value.toRect());
  });
  // Emitted only when the animation reaches its end, not on stop(), so code that stops it early
  // must close the bracket and show the body itself.
  QObject::connect(&animation_, &QVariantAnimation::finished, &animation_, [this] {
    if (follower_) follower_->endProgrammaticMove();
    if (animationExpands_ && body_) body_->show();
  });
  // Synchronous: the animation starts inside the write of isCollapsed.
  QObject::connect(&state_, &HistoryPanelState::collapsedChanged, &animation_,
                   [this](bool collapsed) { setCollapsed(collapsed); });
}

// The follower was given the panel and goes before it. `closed` is cleared so that nothing during
// the deletion can reach hide(), which would store the panel as not visible.
HistoryWindowController::~HistoryWindowController() {
  animation_.stop();
  follower_.reset();
  if (panel_) panel_->closed = nullptr;
  delete panel_.data();
}

HistoryPanel* HistoryWindowController::panel() const { return panel_; }

bool HistoryWindowController::isAnimating() const { return animation_.state() == QAbstractAnimation::Running; }

void HistoryWindowController::buildPanel() {
  auto* panel = new HistoryPanel(displays_, QSize(kWidth, expandedHeight_));
  panel->setObjectName(QStringLiteral("HistoryPanel"));
  //: History panel
  panel->setWindowTitle(QWidget::tr("History"));
  panel->setSizeLimits(QSize(kMinimumWidth, kHeaderHeight), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));

  header_ = new HistoryHeaderView(state_);
  header_->onToggleCollapse = [this] { state_.setCollapsed(!state_.isCollapsed()); };
  header_->onClose = [this] { hide(); };
  body_ = new HistoryBodyView(state_, scheduler_, clock_);
  // The forwarding closures read onCopy, onDelete and onClearAll at the time of the action, so the
  // owner may set them after the panel is built.
  body_->onCopy = [this](const QString& text) {
    if (onCopy) onCopy(text);
  };
  body_->onDelete = [this](const QUuid& id) {
    if (onDelete) onDelete(id);
  };
  body_->onClearAll = [this] {
    if (onClearAll) onClearAll();
  };
  auto* container = new QWidget;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(header_);
  layout->addWidget(body_, 1);
  layout->addStretch(0);  // holds the header at the top while the body is hidden
  panel->setContent(container);
  // However the panel is closed, it is hidden through hide(), so that the state and the stored visibility follow.
  panel->closed = [this] { hide(); };
  panel_ = panel;
  follower_ = std::make_unique<CursorDisplayFollower>(panel, historyPanelOrigin, displays_, scheduler_);
}

void HistoryWindowController::show() {
  if (!panel_) buildPanel();
  if (!panel_) return;
  // Comes before the frame is read below, so that the expanded frame keeps the position on the
  // pointer's display.
  follower_->moveToMouseScreen();
  if (state_.isCollapsed()) {
    state_.setCollapsed(false);  // starts the expansion, which the frame set here at once replaces
    stopAnimation();
    // The stopped animation won't show the body any more, so it is done here.
    body_->show();
    setExpandedLimits();
    const QRect frame = panel_->geometry();
    follower_->beginProgrammaticMove();
    panel_->setGeometry(frame.x(), frame.y(), frame.width(), expandedHeight_);  // the top edge stays
    follower_->endProgrammaticMove();
  }
  panel_->orderFront();
  state_.setVisible(true);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), true);
}

// Also works before a panel exists: the state and the stored value are still set. The collapsed
// flag is left alone; the next show() expands the panel.
void HistoryWindowController::hide() {
  if (panel_) panel_->hide();
  state_.setVisible(false);
  settings_.defaults().setBool(QString::fromLatin1(SettingsKey::isHistoryPanelVisible), false);
}

void HistoryWindowController::setExpandedLimits() {
  panel_->setSizeLimits(QSize(kMinimumWidth, kMinimumExpandedHeight), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

void HistoryWindowController::setCollapsed(bool collapsed) {
  if (!panel_) return;
  const QRect frame = panel_->geometry();
  if (collapsed) {
    // The height to restore: a running expansion's target, not the height it has reached; never below the
    // expanded minimum.
    if (!(isAnimating() && animationExpands_))
      expandedHeight_ = std::max(frame.height(), kMinimumExpandedHeight);
    // Hidden before the panel shrinks, and on expansion shown only once the animation has
    // finished, so the body isn't squeezed into the heights between.
    body_->hide();
    // Equal minimum and maximum heights leave the user only the width to change while collapsed.
    panel_->setSizeLimits(QSize(kMinimumWidth, kHeaderHeight), QSize(QWIDGETSIZE_MAX, kHeaderHeight));
    animateTo(QRect(frame.x(), frame.y(), frame.width(), kHeaderHeight), false);
  } else {
    setExpandedLimits();
    animateTo(QRect(frame.x(), frame.y(), frame.width(), expandedHeight_), true);
  }
}

void HistoryWindowController::animateTo(const QRect& target, bool expanding) {
  if (allowsMotion && !allowsMotion()) {
    // Closes the bracket of a running animation before the one below opens, so the two don't
    // overlap.
    stopAnimation();
    if (follower_) follower_->beginProgrammaticMove();
    panel_->setGeometry(target);
    if (follower_) follower_->endProgrammaticMove();
    if (expanding) body_->show();
    return;
  }
  // One bracket for the whole change: a running animation is stopped and its bracket taken over.
  if (isAnimating()) {
    // The bracket stays open, as stop() doesn't emit finished; the new animation's end closes it.
    animation_.stop();
  } else if (follower_) {
    follower_->beginProgrammaticMove();
  }
  // Changed only after setCollapsed() has used the old value to tell whether an expansion was
  // running.
  animationExpands_ = expanding;
  // Starts from the height reached so far, so a change of direction halfway turns round without a
  // jump.
  animation_.setStartValue(panel_->geometry());
  animation_.setEndValue(target);
  animation_.start();
}

void HistoryWindowController::stopAnimation() {
  // Without a running animation there is no bracket to close, so a second call does nothing.
  if (!isAnimating()) return;
  animation_.stop();
  if (follower_) follower_->endProgrammaticMove();
}

}  // namespace sorvane
