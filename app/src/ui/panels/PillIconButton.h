#pragma once
// One of the voice bar's round icon buttons (live preview, microphone, history, settings): an 18-point icon, white
// at 0.6 (1.0 while hovered or while its function is on), over a 24-point disc of white at 0.2 while hovered, 0.12
// while on, else none. It takes clicks inside the circle of its 18-point frame. Main thread only.

#include "src/ui/panels/BarButton.h"

#include <QString>

class QSvgRenderer;

namespace sorvane {

class PillIconButton : public BarButton {
 public:
  static constexpr int iconSide = 18;
  static constexpr int discSide = 24;  // the widget's size; the layout slot is iconSide wide

  // `iconPath`: an SVG resource drawn in white, tinted at paint time.
  PillIconButton(const QString& iconPath, const QString& help, QWidget* parent = nullptr);
  ~PillIconButton() override;

  void setActive(bool active);
  bool isActive() const { return active_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QSvgRenderer* icon_;
  bool active_ = false;
};

}  // namespace sorvane
