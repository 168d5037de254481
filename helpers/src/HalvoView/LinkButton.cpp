/*
 * Lets the style draw the whole button and changes only the title colour.
 */
#include "HalvoView/LinkButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace halvo {

LinkButton::LinkButton(QWidget* parent) : QPushButton(parent) {}

void LinkButton::paintEvent(QPaintEvent* event) {
  if (text().isEmpty()) {
    QPushButton::paintEvent(event);
    return;
  }
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // Changes the option's copy of the palette; the widget's own palette stays as it was.
  option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::Link));
  painter.drawControl(QStyle::CE_PushButton, option);
}

}  // namespace halvo
