/*
 * Keeps an overlay window away from focus and special window states, and cuts it to its card when
 * the screen is not composited. Left presses that the content ignores travel up to the panel,
 * where the press, move and release handlers share dragOffset_ to move the window. Both outline
 * setters and resizing lead to applyOutline, which builds the mask from the stored card and
 * radius. Showing the panel, by whichever order method, also strips focus from its buttons.
 */
#include "src/ui/panels/OverlayPanel.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

namespace sorvane {

OverlayPanel::RightClickView::RightClickView(QWidget* parent) : QWidget(parent) {
  // Every right press reaches mousePressEvent here; none is turned into a context menu request elsewhere.
  setContextMenuPolicy(Qt::PreventContextMenu);
}

void OverlayPanel::RightClickView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) {
    event->ignore();  // to the panel: a drag by the background
    return;
  }
  event->accept();
  if (onRightClick) onRightClick();
}

void OverlayPanel::RightClickView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

QColor OverlayPanel::fillColor() {
  static const QColor color = QColor::fromRgbF(0, 0, 0, 0.875f);
  return color;
}

QColor OverlayPanel::borderColor() {
  static const QColor color = QColor::fromRgbF(1, 1, 1, 0.28f);
  return color;
}

void OverlayPanel::paintCard(QPainter& painter, const QRectF& rect, double radius) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(rect, radius, radius);
  painter.fillPath(card, fillColor());
  QPainterPath border;
  // A pen of width 1 is centred on its path, so the path is inset by half to keep the stroke
  // inside the card. For a 240 x 32 card the path is 239 x 31 and the stroke's outer edge falls on
  // the card's own edge. The radius shrinks by the same half, so the corners stay concentric.
  border.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
  painter.strokePath(border, QPen(borderColor(), 1));
  painter.restore();
}

OverlayPanel::OverlayPanel(platform::Displays& displays, Options options)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                           (options.ignoresMouseEvents ? Qt::WindowTransparentForInput : Qt::WindowFlags())),
      displays_(displays),
      options_(options) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::NoFocus);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  resize(options.size);
}

void OverlayPanel::setContent(QWidget* content) {
  if (content_ == content) return;
  // The panel owns its content and deletes the old widget at once, so the content must not be
  // replaced from inside one of its own event handlers. The QPointer is null if that widget is
  // already gone, which makes the delete harmless. Passing null leaves the panel empty.
  delete content_.data();
  content_ = content;
  if (content) layout()->addWidget(content);
}

void OverlayPanel::setOutlineRadius(double radius) {
  outlineRadius_ = radius;
  applyOutline();
}

void OverlayPanel::setOutline(const QRectF& card, double radius) {
  if (outlineCard_ == card && outlineRadius_ == radius) return;
  outlineCard_ = card;
  outlineRadius_ = radius;
  applyOutline();
}

void OverlayPanel::applyOutline() {
  // A region mask has hard edges, so it is used only without compositing; otherwise any earlier
  // mask is removed and the alpha channel shapes the card. A card given through setOutline is
  // masked even at radius 0, as a plain rectangle.
  if ((outlineRadius_ <= 0 && !outlineCard_) || displays_.isCompositing()) {
    clearMask();
    return;
  }
  QPainterPath outline;
  outline.addRoundedRect(outlineCard_.value_or(QRectF(rect())), outlineRadius_, outlineRadius_);
  setMask(QRegion(outline.toFillPolygon().toPolygon()));
}

void OverlayPanel::orderFront() {
  show();
  raise();
}

void OverlayPanel::orderBelow(QWidget& anchor) {
  show();
  displays_.stackBelow(*this, anchor);
}

void OverlayPanel::mousePressEvent(QMouseEvent* event) {
  if (options_.movableByBackground && event->button() == Qt::LeftButton) {
    // Both positions are global, so moving the window does not disturb the offset. A press at
    // (510, 310) on a window at (500, 300) stores (10, 10); dragging to (560, 330) then moves the
    // window to (550, 320).
    dragOffset_ = event->globalPosition().toPoint() - pos();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void OverlayPanel::mouseMoveEvent(QMouseEvent* event) {
  // The button is checked again so that a drag whose release never arrived does not go on with the
  // button up.
  if (dragOffset_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - *dragOffset_);
    event->accept();
    return;
  }
  QWidget::mouseMoveEvent(event);
}

void OverlayPanel::mouseReleaseEvent(QMouseEvent* event) {
  if (dragOffset_ && event->button() == Qt::LeftButton) {
    dragOffset_.reset();
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void OverlayPanel::changeEvent(QEvent* event) {
  if (event->type() == QEvent::WindowStateChange &&
      (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) {
    // An overlay is never zoomed: back to its normal state and frame.
    const QRect normal = normalGeometry();
    // Clearing the flags raises another state change, which finds none of them set and so does not
    // repeat this.
    setWindowState(windowState() & ~(Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
    if (normal.isValid()) setGeometry(normal);
  }
  QWidget::changeEvent(event);
}

void OverlayPanel::showEvent(QShowEvent* event) {
  // Done at each show, so buttons added since the last one are covered too; one added while the
  // panel is visible waits for the next show.
  for (QAbstractButton* button : findChildren<QAbstractButton*>()) button->setFocusPolicy(Qt::NoFocus);
  QWidget::showEvent(event);
}

void OverlayPanel::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (closed) closed();
}

void OverlayPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a card of its own the outline is the whole panel, so a mask from the old size would
  // cut off a panel that has grown.
  if (outlineRadius_ > 0 || outlineCard_) applyOutline();
}

}  // namespace sorvane
