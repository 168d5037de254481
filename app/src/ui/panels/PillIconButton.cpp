/*
 * Paints a round icon button from two inputs, the active flag and the hover blend given by
 * hoverMix. setActive stores the flag and asks for a repaint; paintEvent then works out the disc
 * and icon strengths afresh.
 */
#include "src/ui/panels/PillIconButton.h"

#include "src/ui/panels/BarPalette.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

// Q_INIT_RESOURCE has to be used outside any namespace, hence this global function.
static void registerBarIcons() { Q_INIT_RESOURCE(icons); }

namespace sorvane {

namespace {
// Wrapping the path registers the resources before the renderer's constructor opens it.
QString registered(const QString& path) {
  registerBarIcons();
  return path;
}
}  // namespace

PillIconButton::PillIconButton(const QString& iconPath, const QString& help, QWidget* parent)
    : BarButton(discSide, iconSide, parent), icon_(new QSvgRenderer(registered(iconPath), this)) {
  setToolTip(help);
}

PillIconButton::~PillIconButton() = default;

void PillIconButton::setActive(bool active) {
  if (active == active_) return;
  active_ = active;
  update();
}

void PillIconButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c = QRectF(rect()).center();
  const double disc = hoverMix(active_ ? 0.12 : 0, 0.2);
  if (disc > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(bar::white(disc));
    p.drawEllipse(c, discSide / 2.0, discSide / 2.0);
  }
  // The icon is drawn white into its own picture, then tinted by its opacity.
  const double ratio = devicePixelRatioF();
  // At a device pixel ratio of 2 this is 36 x 36 pixels, still drawn as 18 x 18 points.
  QImage image(QSize(iconSide, iconSide) * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::transparent);
  {
    QPainter ip(&image);
    icon_->render(&ip, QRectF(0, 0, iconSide, iconSide));
    // SourceIn keeps the icon's alpha and replaces its colour, whatever the SVG used.
    ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
    ip.fillRect(QRectF(0, 0, iconSide, iconSide), bar::white(1));
  }
  p.setOpacity(active_ ? 1.0 : hoverMix(0.6, 1.0));
  p.drawImage(QPointF(c.x() - iconSide / 2.0, c.y() - iconSide / 2.0), image);
}

}  // namespace sorvane
