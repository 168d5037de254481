/*
 * Draws a centred row of seven bars whose colour and height follow the two flags given to set().
 * The pulse runs only while both are true, and its ticks request the repaints in which
 * paintEvent() reads its value.
 */
#include "src/ui/panels/DecorBarsView.h"

#include "src/ui/panels/BarPalette.h"

#include <QPainter>

#include <array>

using namespace std::chrono_literals;

namespace sorvane {

namespace {
constexpr std::array<double, 7> kHeights{2, 3, 3, 4, 2, 2, 2};
constexpr double kBarWidth = 3;
constexpr double kSpacing = 6.88;
constexpr double kRowWidth = 7 * kBarWidth + 6 * kSpacing;  // 62.28
constexpr double kPulseScale = 2.4;
}  // namespace

DecorBarsView::DecorBarsView(QWidget* parent) : QWidget(parent), pulse_(550ms, [this] { update(); }, this) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DecorBarsView::set(bool isRecognizing, bool allowsDecorativeMotion) {
  // Repeated values end here, so they neither touch the running pulse nor cause a repaint.
  if (isRecognizing == recognizing_ && allowsDecorativeMotion == motion_) return;
  recognizing_ = isRecognizing;
  motion_ = allowsDecorativeMotion;
  pulse_.setRunning(recognizing_ && motion_);
  update();
}

void DecorBarsView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(recognizing_ ? bar::accentBlue(0.36) : bar::idleBarGrey());
  // A pulse value of 0 keeps the base heights, 0.5 gives 1.7 times and 1 gives 2.4 times, where
  // the 4-pixel bar becomes 9.6.
  const double yScale = 1 + (kPulseScale - 1) * pulse_.value();
  const double x0 = (width() - kRowWidth) / 2;
  const double midY = height() / 2.0;
  for (std::size_t i = 0; i < kHeights.size(); ++i) {
    const double h = kHeights[i] * yScale;
    // Each bar is laid around the middle line, so it grows equally up and down.
    p.drawRoundedRect(QRectF(x0 + double(i) * (kBarWidth + kSpacing), midY - h / 2, kBarWidth, h), 1.5, 1.5);
  }
}

}  // namespace sorvane
