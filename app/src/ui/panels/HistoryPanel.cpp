/*
 * Lets the user resize a panel by eight invisible grips, one for each edge and corner. A grip
 * remembers the frame and pointer position at the press, and each move passes the total distance
 * to resized(), which applies the limits and returns the new frame. The grips are children of the
 * panel lying over its content, so placeGrips() must run after a resize and after another child
 * widget is added.
 */
#include "src/ui/panels/HistoryPanel.h"

#include <QChildEvent>
#include <QLayout>
#include <QMouseEvent>

#include <algorithm>
#include <optional>

namespace sorvane {

// A transparent strip over one edge or corner: a drag on it resizes the panel.
class HistoryPanel::Grip : public QWidget {
 public:
  Grip(HistoryPanel& panel, Qt::Edges edges) : QWidget(&panel), panel_(panel), edges_(edges) {
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
      // Top left and bottom right share the diagonal that falls to the right; the other two
      // corners use the rising one.
      const bool falling = edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge);
      setCursor(falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else {
      setCursor(horizontal ? Qt::SizeHorCursor : Qt::SizeVerCursor);
    }
  }
  Qt::Edges edges() const { return edges_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Global coordinates, because the grip itself moves with the panel during the drag.
    pressedAt_ = event->globalPosition().toPoint();
    startFrame_ = panel_.geometry();
    // Accepted so that the press doesn't go on to the panel, which is movable by its background.
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    // Computed from the starting frame, not the last one: after the pointer has gone past a limit
    // and come back, the edge meets it again where it left it.
    panel_.setGeometry(panel_.resized(startFrame_, edges_, event->globalPosition().toPoint() - *pressedAt_));
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!pressedAt_ || event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    pressedAt_.reset();
    event->accept();
  }

 private:
  HistoryPanel& panel_;
  Qt::Edges edges_;
  std::optional<QPoint> pressedAt_;
  QRect startFrame_;
};

HistoryPanel::HistoryPanel(platform::Displays& displays, QSize size)
    : OverlayPanel(displays, {.size = size, .movableByBackground = true}), minimum_(0, 0) {
  // The panel's size is its owner's and the user's, not the content's minimum (the header alone while collapsed).
  layout()->setSizeConstraint(QLayout::SetNoConstraint);
  const Qt::Edges all[] = {Qt::LeftEdge,
                           Qt::RightEdge,
                           Qt::TopEdge,
                           Qt::BottomEdge,
                           Qt::TopEdge | Qt::LeftEdge,
                           Qt::TopEdge | Qt::RightEdge,
                           Qt::BottomEdge | Qt::LeftEdge,
                           Qt::BottomEdge | Qt::RightEdge};
  for (std::size_t i = 0; i < grips_.size(); ++i) grips_[i] = new Grip(*this, all[i]);
  placeGrips();
}

// Only stores the limits. A panel already outside them keeps its size until the user's next drag.
void HistoryPanel::setSizeLimits(QSize minimum, QSize maximum) {
  minimum_ = minimum;
  maximum_ = maximum;
}

// Works with an exclusive right and bottom, since QRect::right() is one less than left plus width.
// Example: x 100, width 300, minimum width 200, left edge dragged by +250: right is 400, the
// wanted width 400 - 350 = 50 becomes 200, and left ends at 200.
QRect HistoryPanel::resized(const QRect& start, Qt::Edges edges, QPoint delta) const {
  int left = start.left(), top = start.top();
  int right = start.left() + start.width(), bottom = start.top() + start.height();
  // std::clamp requires low <= high; should the limits cross, the minimum wins.
  const auto clamp = [](int length, int low, int high) { return std::clamp(length, low, std::max(low, high)); };
  if (edges & Qt::LeftEdge) left = right - clamp(right - (left + delta.x()), minimum_.width(), maximum_.width());
  if (edges & Qt::RightEdge) right = left + clamp(right + delta.x() - left, minimum_.width(), maximum_.width());
  if (edges & Qt::TopEdge) top = bottom - clamp(bottom - (top + delta.y()), minimum_.height(), maximum_.height());
  if (edges & Qt::BottomEdge)
    bottom = top + clamp(bottom + delta.y() - top, minimum_.height(), maximum_.height());
  return {left, top, right - left, bottom - top};
}

// Corners are squares and edges fill the gap between them: at 300 x 400 the right grip is 4 x 392
// at (296, 4).
void HistoryPanel::placeGrips() {
  const int t = gripThickness, w = width(), h = height();
  for (Grip* grip : grips_) {
    // Creating a grip adds a child, so childEvent() gets here while the later entries are still
    // null.
    if (!grip) continue;
    const Qt::Edges e = grip->edges();
    const int x = (e & Qt::LeftEdge) ? 0 : (e & Qt::RightEdge) ? w - t : t;
    const int y = (e & Qt::TopEdge) ? 0 : (e & Qt::BottomEdge) ? h - t : t;
    const int gw = (e & (Qt::LeftEdge | Qt::RightEdge)) ? t : std::max(0, w - 2 * t);
    const int gh = (e & (Qt::TopEdge | Qt::BottomEdge)) ? t : std::max(0, h - 2 * t);
    grip->setGeometry(x, y, gw, gh);
    grip->raise();
  }
}

void HistoryPanel::resizeEvent(QResizeEvent* event) {
  OverlayPanel::resizeEvent(event);
  placeGrips();
}

void HistoryPanel::childEvent(QChildEvent* event) {
  OverlayPanel::childEvent(event);
  // The grips stay above content added later.
  if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType()) placeGrips();
}

}  // namespace sorvane
