#pragma once
// The base of the voice bar's buttons: a plain button that never takes the focus, shows the pointing hand (its own
// cursor, so nothing is left to restore when it vanishes), knows whether the pointer is over it and takes clicks
// only inside a circle of the given diameter around its centre. Its hover look follows `hover()`, which moves
// between 0 and 1 over 0.12 s (ease-in-out) as the pointer enters and leaves. Main thread only.

#include <QAbstractButton>
#include <QVariantAnimation>

namespace sorvane {

class BarButton : public QAbstractButton {
 public:
  BarButton(int side, double hitDiameter, QWidget* parent = nullptr);

  bool isHovering() const { return hovering_; }
  // 0 (not hovered) ... 1 (hovered).
  double hover() const { return hover_; }
  // `off` while not hovered, `on` while hovered, in between during the change.
  double hoverMix(double off, double on) const { return off + (on - off) * hover_; }
  QSize sizeHint() const override { return size(); }

 protected:
  bool hitButton(const QPoint& pos) const override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void animateHover(bool hovering);

  double hitRadius_;
  bool hovering_ = false;
  double hover_ = 0;
  QVariantAnimation hoverAnimation_;
};

}  // namespace sorvane
