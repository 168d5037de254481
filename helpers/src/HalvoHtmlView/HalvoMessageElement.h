#pragma once
// One maker message as the command line describes it: the message id, the page address, where the window goes, how
// it appears, its size and whether it has a title bar.
//
// `placement` is the window's bottom-left corner in screen coordinates whose origin is the bottom-left corner of the
// main screen, y growing upwards; topLeftOn() converts it to the top-left corner of a Qt window on a screen.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QSizeF>
#include <QString>

#include <cstdint>

namespace halvo {

class HalvoMessageElement {
 public:
  enum Animation : int8_t { kAnimationNone = 0, kAnimationFadeIn = 1 };

  QString messageId;
  QString source;
  QString potisionType;
  QPointF placement;
  int8_t animation = kAnimationNone;
  float width = 0;
  float height = 0;
  bool hasWindowTitle = false;

  // "none" -> 0, "fadeIn" -> 1, any other text (other letter case included) -> 0.
  void setAnimationType(const QString& type);
  // The placement for the position type on a main screen of the given size (an empty size when there is none).
  void setDisplayPotision(QSizeF mainScreen);

  // The window size in whole pixels, each side within 0 .. QWIDGETSIZE_MAX.
  QSize windowSize() const;
  // The window's top-left corner on a screen whose geometry is `screen` (Qt coordinates, y downwards).
  QPoint topLeftOn(const QRect& screen) const;
};

}  // namespace halvo
