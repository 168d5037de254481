#include "src/ui/panels/BarButton.h"

namespace sorvane {

BarButton::BarButton(int side, double hitDiameter, QWidget* parent)
    : QAbstractButton(parent), hitRadius_(hitDiameter / 2) {
  setFixedSize(side, side);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

bool BarButton::hitButton(const QPoint& pos) const {
  const QPointF d = QPointF(pos) + QPointF(0.5, 0.5) - QRectF(rect()).center();
  return d.x() * d.x() + d.y() * d.y() <= hitRadius_ * hitRadius_;
}

void BarButton::enterEvent(QEnterEvent* event) {
  hovering_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void BarButton::leaveEvent(QEvent* event) {
  hovering_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

}  // namespace sorvane
