/*
 * Derives the card from the current state and settings whenever it is needed, without caching:
 * lines() picks and wraps the text, cardRect() sizes the card around it, and paintEvent() runs
 * both and draws the result. A state change schedules a repaint and then reports through
 * onCardChanged. A resize reports too, because the view's size decides both where the card sits
 * and how many lines a notice may take.
 */
#include "src/ui/panels/BalloonView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/OverlayPanel.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

namespace {

constexpr double kInsetX = 12;
constexpr double kInsetY = 8;
constexpr double kLineGap = 4;
constexpr double kMinWidth = 96;

QFont balloonFont() { return bar::font(12, QFont::Medium); }

}  // namespace

BalloonView::BalloonView(VoiceBarState& state, const AppSettings& settings, QWidget* parent)
    : QWidget(parent), state_(state), settings_(settings) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  connect(&state_, &VoiceBarState::changed, this, [this] {
    update();
    if (onCardChanged) onCardChanged();
  });
}

void BalloonView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (onCardChanged) onCardChanged();
}

int BalloonView::maxLines() const {
  const double lineHeight = QFontMetricsF(balloonFont()).height();
  // n lines need n line heights but only n - 1 gaps, so one gap is added to the free height before
  // dividing. At a height of 100 with 15-pixel lines, (100 - 16 + 4) / 19 = 4.6 gives 4 lines. A
  // view too low for any line still gets one.
  return std::max(1, int(std::floor((height() - 2 * kInsetY + kLineGap) / (lineHeight + kLineGap))));
}

QStringList BalloonView::wrap(const QString& text, const QFont& font, double width, int maxLines) {
  QStringList result;
  QTextLayout layout(text, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (true) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last permitted line takes all the text still left, not just what the layout fitted, so
    // that elidedText() can tell whether something must be cut. simplified() turns line breaks in
    // that rest into spaces; a rest that fits gets no ellipsis.
    if (int(result.size()) == maxLines - 1) {
      const QString rest = text.mid(line.textStart()).simplified();
      result << QFontMetricsF(font).elidedText(rest, Qt::ElideRight, width);
      break;
    }
    result << text.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // At least one entry is returned, since cardRect() counts size - 1 gaps and would go negative on
  // an empty list.
  if (result.isEmpty()) result << QString();
  return result;
}

QStringList BalloonView::lines() const {
  if (const std::optional<QString>& notice = state_.noticeMessage())
    return wrap(*notice, balloonFont(), maxTextWidth, maxLines());
  QString push = settings_.pushModeKeyBinding().displayName;
  // A key named "X (×2)" appears as "Hold X to talk".
  push.remove(QStringLiteral(" (\u00D72)"));
  const QFontMetricsF metrics(balloonFont());
  return {metrics.elidedText(tr("Hold %1 to talk").arg(push), Qt::ElideRight, maxTextWidth),
          metrics.elidedText(tr("%1 for hands-free").arg(settings_.handsFreeKeyBinding().displayName),
                             Qt::ElideRight, maxTextWidth)};
}

QRectF BalloonView::cardRect() const {
  const QStringList shown = lines();
  const QFontMetricsF metrics(balloonFont());
  double textWidth = 0;
  for (const QString& line : shown) textWidth = std::max(textWidth, metrics.horizontalAdvance(line));
  // Rounding up keeps a fraction of a pixel from being lost: text 200.3 wide gives 201 + 24 = 225.
  // Short text stops at the minimum width of 96.
  const double w = std::max(kMinWidth, std::ceil(textWidth) + 2 * kInsetX);
  const double h = shown.size() * metrics.height() + (shown.size() - 1) * kLineGap + 2 * kInsetY;
  // The card hangs on the view's bottom edge, so fewer lines leave the free space above it.
  return QRectF((width() - w) / 2, height() - h, w, h);
}

void BalloonView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF card = cardRect();
  OverlayPanel::paintCard(p, card, cardRadius);

  const QStringList shown = lines();
  const bool hint = !state_.noticeMessage();
  const QFontMetricsF metrics(balloonFont());
  p.setFont(balloonFont());
  double y = card.top() + kInsetY;
  for (int i = 0; i < shown.size(); ++i) {
    // Just the second line of the key hint is dimmed; every line of a notice stays fully white.
    p.setPen(bar::white(hint && i == 1 ? 0.9 : 1.0));
    // Drawn as plain text: a notice may carry engine or relay error texts.
    p.drawText(QRectF(card.left() + kInsetX, y, card.width() - 2 * kInsetX, metrics.height()),
               Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown[i]);
    y += metrics.height() + kLineGap;
  }
}

}  // namespace sorvane
