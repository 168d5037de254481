#pragma once
// A layout that places its items left to right at their ideal (size hint) sizes and wraps onto further lines when
// the next item would pass the right edge. Items of a line share its top edge; the first item of a line is never
// moved on, so an item wider than the available width gets a line of its own and sticks out.
//
//   auto* flow = new WrappingHStack(6, 6, container);   // spacing, lineSpacing
//   flow->addWidget(chip);
//
// arrange() is the pure arithmetic under both the size request and the placement. Main thread only (a QLayout).

#include <QLayout>
#include <QList>
#include <QPointF>
#include <QSizeF>

namespace sorvane {

class WrappingHStack : public QLayout {
 public:
  struct Arrangement {
    QList<QPointF> origins;  // top-left of each item, relative to the layout's top-left
    double width = 0;        // right edge of the widest line
    double height = 0;       // bottom of the last line
  };

  // `maxWidth` may be infinity (nothing wraps).
  static Arrangement arrange(const QList<QSizeF>& sizes, double maxWidth, double spacing, double lineSpacing);

  WrappingHStack(double spacing, double lineSpacing, QWidget* parent = nullptr);
  ~WrappingHStack() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  void setGeometry(const QRect& rect) override;

 private:
  QList<QSizeF> itemSizes() const;

  double spacing_;
  double lineSpacing_;
  QList<QLayoutItem*> items_;
};

}  // namespace sorvane
