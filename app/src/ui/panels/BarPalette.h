#pragma once
// The voice bar's colours and drawing helpers, shared by the bar's pieces and the balloon.

#include <QColor>
#include <QFont>
#include <QPainterPath>
#include <QRectF>

namespace sorvane::bar {

inline QColor rgb(int r, int g, int b, double opacity = 1) { return QColor::fromRgbF(r / 255.f, g / 255.f, b / 255.f, float(opacity)); }
inline QColor white(double opacity) { return QColor::fromRgbF(1, 1, 1, float(opacity)); }

inline QColor accentBlue(double opacity = 1) { return rgb(52, 120, 246, opacity); }
inline QColor recordingBlue() { return rgb(0, 104, 220); }
inline QColor analyzerCyan(double opacity) { return rgb(60, 190, 220, opacity); }
inline QColor idleBarGrey() { return rgb(120, 120, 128, 0.5); }
inline QColor gradientTop() { return rgb(9, 11, 12, 0.92); }
inline QColor gradientBottom() { return rgb(22, 27, 29, 0.87); }

// The system font at `pixels` logical pixels (a point of the layout is a logical pixel).
inline QFont font(int pixels, QFont::Weight weight) {
  QFont f;
  f.setPixelSize(pixels);
  f.setWeight(weight);
  return f;
}

inline QPainterPath roundedRect(const QRectF& rect, double radius) {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  return path;
}

inline QPainterPath capsule(const QRectF& rect) {
  return roundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

}  // namespace sorvane::bar
