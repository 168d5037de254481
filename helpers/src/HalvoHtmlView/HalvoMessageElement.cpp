/*
 * Turns a message's text settings and size into window geometry. setDisplayPotision works in
 * bottom-left coordinates and stores placement; topLeftOn later flips that into Qt's top-left
 * coordinates. The size and position type must therefore be set before setDisplayPotision, and
 * placement before topLeftOn. Both conversions to whole pixels go through the clamping helpers.
 */
#include "HalvoHtmlView/HalvoMessageElement.h"

#include "HalvoLog/HalvoLog.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace halvo {
namespace {

int clampedPixels(double value) {
  // Written as a negation so that NaN, for which each comparison is false, also gives 0.
  if (!(value > 0)) return 0;
  return static_cast<int>(std::lround(std::min(value, static_cast<double>(QWIDGETSIZE_MAX))));
}

int clampedCoordinate(double value) {
  // The limit keeps the rounded result well inside int.
  constexpr double kLimit = 1 << 24;
  if (std::isnan(value)) return 0;
  return static_cast<int>(std::lround(std::clamp(value, -kLimit, kLimit)));
}

}  // namespace

void HalvoMessageElement::setAnimationType(const QString& type) {
  HLogDebug(QStringLiteral("type=%1").arg(type));
  animation = type == QLatin1String("fadeIn") ? kAnimationFadeIn : kAnimationNone;
  HLogDebug(QStringLiteral("animation=%1").arg(animation));
}

void HalvoMessageElement::setDisplayPotision(QSizeF mainScreen) {
  HLogDebug(QStringLiteral("type=%1").arg(potisionType));
  const double W = mainScreen.isValid() ? mainScreen.width() : 0;
  const double H = mainScreen.isValid() ? mainScreen.height() : 0;
  const double w = width;
  const double h = height;
  HLogDebug(QStringLiteral("mainScreen: width=%1,height=%2").arg(W, 0, 'f', 6).arg(H, 0, 'f', 6));
  // A type not matched below keeps 0,0, the bottom-left corner.
  double x = 0;
  double y = 0;
  if (potisionType == QLatin1String("center")) {
    x = (W - w) * 0.5;
    y = (H - h) * 0.5;
  } else if (potisionType == QLatin1String("leftTop")) {
    y = H - h;
  } else if (potisionType == QLatin1String("rightTop")) {
    x = W - w;
    y = H - h;
  } else if (potisionType == QLatin1String("rightBottom")) {
    x = W - w;
  }
  placement = QPointF(x, y);
  HLogDebug(QStringLiteral("x=%1,y=%2").arg(x, 0, 'f', 6).arg(y, 0, 'f', 6));
}

QSize HalvoMessageElement::windowSize() const { return QSize(clampedPixels(width), clampedPixels(height)); }

// Example: a 400x300 window at "rightTop" on a 1920x1080 screen at 0,0 has placement (1520, 780),
// so top = 1080 - (780 + 300) = 0 and the result is (1520, 0).
QPoint HalvoMessageElement::topLeftOn(const QRect& screen) const {
  // The bottom edge sits placement.y above the screen's bottom edge; the top edge one window height higher.
  const double top = static_cast<double>(screen.y()) + screen.height() - (placement.y() + windowSize().height());
  return QPoint(clampedCoordinate(screen.x() + placement.x()), clampedCoordinate(top));
}

}  // namespace halvo
