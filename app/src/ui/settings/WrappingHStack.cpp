/*
 * Flows items into lines and reports the height that a given width needs. One function computes
 * positions for the size hint, the height request and the final placement, so the space asked for
 * matches the space used. The layout owns its items and reads their size hints anew for each
 * computation.
 */
#include "src/ui/settings/WrappingHStack.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace sorvane {

WrappingHStack::Arrangement WrappingHStack::arrange(const QList<QSizeF>& sizes, double maxWidth, double spacing,
                                                    double lineSpacing) {
  Arrangement result;
  double x = 0, y = 0, lineHeight = 0;
  for (const QSizeF& size : sizes) {
    // An item that ends exactly at maxWidth still fits. For widths 40, 40, 30 with maxWidth 100
    // and spacing 6, the third would end at 92 + 30 = 122, so it wraps; the widest line is then
    // 86.
    if (x > 0 && x + size.width() > maxWidth) {
      x = 0;
      y += lineHeight + lineSpacing;
      lineHeight = 0;
    }
    result.origins.append(QPointF(x, y));
    x += size.width() + spacing;
    // x already includes the gap for a next item, which is taken off again here.
    result.width = std::max(result.width, x - spacing);
    lineHeight = std::max(lineHeight, size.height());
  }
  result.height = sizes.isEmpty() ? 0 : y + lineHeight;
  return result;
}

WrappingHStack::WrappingHStack(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), spacing_(spacing), lineSpacing_(lineSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// QLayout leaves its items to the subclass. Deleting an item does not delete the widget it holds.
WrappingHStack::~WrappingHStack() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void WrappingHStack::addItem(QLayoutItem* item) { items_.append(item); }
int WrappingHStack::count() const { return static_cast<int>(items_.size()); }
QLayoutItem* WrappingHStack::itemAt(int index) const { return items_.value(index); }
QLayoutItem* WrappingHStack::takeAt(int index) {
  // The null result ends the destructor's loop; a valid index passes ownership to the caller.
  if (index < 0 || index >= items_.size()) return nullptr;
  return items_.takeAt(index);
}

QList<QSizeF> WrappingHStack::itemSizes() const {
  QList<QSizeF> sizes;
  for (QLayoutItem* item : items_) sizes.append(QSizeF(item->sizeHint()));
  return sizes;
}

QSize WrappingHStack::sizeHint() const {
  const QMargins m = contentsMargins();
  // Infinite width yields the one-line size.
  const Arrangement a = arrange(itemSizes(), std::numeric_limits<double>::infinity(), spacing_, lineSpacing_);
  return QSize(static_cast<int>(std::ceil(a.width)) + m.left() + m.right(),
               static_cast<int>(std::ceil(a.height)) + m.top() + m.bottom());
}

QSize WrappingHStack::minimumSize() const {
  QSize widest;
  // Wrapping can go down to one item per line, so the widest item sets the minimum.
  for (QLayoutItem* item : items_) widest = widest.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return widest + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int WrappingHStack::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  const Arrangement a = arrange(itemSizes(), width - m.left() - m.right(), spacing_, lineSpacing_);
  return static_cast<int>(std::ceil(a.height)) + m.top() + m.bottom();
}

void WrappingHStack::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  const QRect area = rect.marginsRemoved(contentsMargins());
  const QList<QSizeF> sizes = itemSizes();
  const Arrangement a = arrange(sizes, area.width(), spacing_, lineSpacing_);
  for (qsizetype i = 0; i < items_.size(); ++i) {
    const QPoint origin = area.topLeft() + a.origins[i].toPoint();
    items_[i]->setGeometry(QRect(origin, sizes[i].toSize()));
  }
}

}  // namespace sorvane
