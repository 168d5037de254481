/*
 * Paints the message of a SelectEditPillState on a card: the change signal schedules a repaint,
 * and painting reads the state afresh, so the view keeps no copy that could go stale.
 */
#include "src/ui/panels/SelectEditPillView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/OverlayPanel.h"

#include <QFontMetricsF>
#include <QPainter>

namespace sorvane {

SelectEditPillView::SelectEditPillView(const SelectEditPillState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setAttribute(Qt::WA_TranslucentBackground);
  // QWidget::update is overloaded; qOverload<>() picks the form without arguments, which repaints
  // the whole view.
  connect(&state, &SelectEditPillState::messageChanged, this, qOverload<>(&QWidget::update));
}

QFont SelectEditPillView::textFont() { return bar::font(11, QFont::Medium); }

QColor SelectEditPillView::errorColor() { return QColor::fromRgbF(1.0f, 0.412f, 0.706f); }

QString SelectEditPillView::shownText() const {
  if (!state_.message()) return {};
  // Measured with the font that paintEvent() sets, so that the cut matches the width the text
  // really takes.
  return QFontMetricsF(textFont()).elidedText(state_.message()->text, Qt::ElideMiddle, width());
}

void SelectEditPillView::paintEvent(QPaintEvent*) {
  const std::optional<SelectEditMessage>& message = state_.message();
  if (!message) return;
  QPainter p(this);
  OverlayPanel::paintCard(p, rect(), cardRadius);
  p.setFont(textFont());
  p.setPen(message->isError ? errorColor() : bar::white(0.95));
  // Drawn as plain text: the message may quote what the user selected or what a server answered.
  p.drawText(QRectF(rect()), Qt::AlignCenter | Qt::TextSingleLine, shownText());
}

}  // namespace sorvane
