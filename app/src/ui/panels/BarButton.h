#pragma once
// The base of the voice bar's buttons: a plain button that never takes the focus, shows the pointing hand (its own
// cursor, so nothing is left to restore when it vanishes), knows whether the pointer is over it and takes clicks
// only inside a circle of the given diameter around its centre. Main thread only.

#include <QAbstractButton>

namespace sorvane {

class BarButton : public QAbstractButton {
 public:
  BarButton(int side, double hitDiameter, QWidget* parent = nullptr);

  bool isHovering() const { return hovering_; }
  QSize sizeHint() const override { return size(); }

 protected:
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  double hitRadius_;
  bool hovering_ = false;
};

}  // namespace sorvane
