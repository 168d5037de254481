/*
 * Paints a round button by hand; entering and leaving set a hover flag and request a repaint,
 * which picks its colours from that flag.
 */
#include "src/ui/settings/ChipDeleteButton.h"

#include <QPainter>

namespace sorvane {

ChipDeleteButton::ChipDeleteButton(QWidget* parent) : QAbstractButton(parent) {
  // A click leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setFixedSize(16, 16);
}

void ChipDeleteButton::enterEvent(QEnterEvent* event) {
  isHovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void ChipDeleteButton::leaveEvent(QEvent* event) {
  isHovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void ChipDeleteButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor secondary = palette().color(QPalette::PlaceholderText);
  QColor face = secondary;
  face.setAlphaF(isHovered_ ? 0.3 : 0.15);
  painter.setPen(Qt::NoPen);
  painter.setBrush(face);
  painter.drawEllipse(QRectF(0, 0, 16, 16));
  painter.setPen(QPen(isHovered_ ? palette().color(QPalette::WindowText) : secondary, 1.6, Qt::SolidLine,
                      Qt::RoundCap));
  // Both strokes run from 5.5 to 10.5, which centres the cross on 8, the middle of the 16-pixel
  // circle.
  painter.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
  painter.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
}

}  // namespace sorvane
