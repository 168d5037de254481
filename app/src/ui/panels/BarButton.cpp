/*
 * Turns enter and leave events into an animated hover value and narrows clicks to a circle.
 * hovering_ flips at once, while hover_ follows through the animation and repaints at each step.
 */
#include "src/ui/panels/BarButton.h"

#include "src/ui/panels/PulseAnimation.h"

namespace sorvane {

BarButton::BarButton(int side, double hitDiameter, QWidget* parent)
    : QAbstractButton(parent), hitRadius_(hitDiameter / 2) {
  setFixedSize(side, side);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  hoverAnimation_.setDuration(120);
  hoverAnimation_.setEasingCurve(PulseAnimation::easeInOut());
  connect(&hoverAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    hover_ = value.toDouble();
    update();
  });
}

void BarButton::animateHover(bool hovering) {
  hovering_ = hovering;
  hoverAnimation_.stop();
  // Starting from the current value avoids a jump when the pointer turns back midway: leaving at
  // 0.4 runs from 0.4 to 0.
  hoverAnimation_.setStartValue(hover_);
  hoverAnimation_.setEndValue(hovering ? 1.0 : 0.0);
  hoverAnimation_.start();
}

bool BarButton::hitButton(const QPoint& pos) const {
  // The half pixel measures from the pixel's middle, which keeps the circle symmetric.
  const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= hitRadius_ * hitRadius_;
}

void BarButton::enterEvent(QEnterEvent* event) {
  animateHover(true);
  QAbstractButton::enterEvent(event);
}

void BarButton::leaveEvent(QEvent* event) {
  animateHover(false);
  QAbstractButton::leaveEvent(event);
}

}  // namespace sorvane
