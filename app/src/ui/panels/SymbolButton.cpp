/*
 * Renders an SVG into an off-screen image, tints it there and draws it centred; setSymbol()
 * reloads the file only when the path changes, not for a new colour.
 */
#include "src/ui/panels/SymbolButton.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE declares a global function where it is used, so it must stand outside any
// namespace.
static void registerSymbolIcons() { Q_INIT_RESOURCE(icons); }

namespace sorvane {

SymbolButton::SymbolButton(const QString& symbolPath, int iconSide, int frameSide, QColor color, QWidget* parent)
    : QAbstractButton(parent), renderer_(new QSvgRenderer(this)), iconSide_(iconSide), frameSide_(frameSide) {
  registerSymbolIcons();
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(frameSide, frameSide);
  setCursor(Qt::ArrowCursor);
  setSymbol(symbolPath, color);
}

void SymbolButton::setSymbol(const QString& symbolPath, QColor color) {
  if (symbolPath == symbol_ && color == color_) return;
  if (symbolPath != symbol_) renderer_->load(symbolPath);
  symbol_ = symbolPath;
  color_ = color;
  update();
}

QSize SymbolButton::sizeHint() const { return {frameSide_, frameSide_}; }

void SymbolButton::paintEvent(QPaintEvent*) {
  // Drawn opaque in its own picture, then given the colour and its opacity.
  const double ratio = devicePixelRatioF();
  // Sized in device pixels to stay sharp: a 10-point icon at ratio 1.5 gets 15 x 15.
  QImage image(QSize(iconSide_, iconSide_) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter ip(&image);
    ip.setRenderHint(QPainter::Antialiasing);
    renderer_->render(&ip, QRectF(0, 0, iconSide_, iconSide_));
    // SourceIn keeps the alpha already drawn and replaces the colour, so the fill shows only where
    // the icon is.
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    QColor opaque = color_;
    opaque.setAlphaF(1);
    ip.fillRect(QRectF(0, 0, iconSide_, iconSide_), opaque);
  }
  QPainter p(this);
  // A colour with alpha 0.7 is drawn at 0.7 x 0.7 = 0.49 while the button is pressed.
  p.setOpacity(color_.alphaF() * (isDown() ? 0.7 : 1.0));
  const QPointF corner((width() - iconSide_) / 2.0, (height() - iconSide_) / 2.0);
  p.drawImage(corner, image);
}

}  // namespace sorvane
