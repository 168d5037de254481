#pragma once
// The small round delete button of a chip: a 16 × 16 circle with a cross, darker while the pointer is over it. It
// never takes the keyboard focus. Main thread only.

#include <QAbstractButton>

namespace sorvane {

class ChipDeleteButton : public QAbstractButton {
 public:
  explicit ChipDeleteButton(QWidget* parent = nullptr);
  QSize sizeHint() const override { return {16, 16}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool isHovered_ = false;
};

}  // namespace sorvane
