/*
 * Lays out the header's row and keeps it in step with the state. The buttons change nothing here:
 * they call the closures, and a collapse comes back as collapsedChanged, which runs refresh().
 * refresh() sets the chevron and decides whether the preview is visible; the preview keeps its
 * full text and is cut only when painted.
 */
#include "src/ui/panels/HistoryHeaderView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/SymbolButton.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace sorvane {
namespace {

constexpr int kButtonSide = 20, kIconSide = 10;

QString chevron(bool collapsed) {
  return collapsed ? QStringLiteral(":/icons/symbols/chevron.right.svg")
                   : QStringLiteral(":/icons/symbols/chevron.down.svg");
}

// A one-line label that cuts its text at the tail to the width the layout gives it.
class TailCutLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  // QLabel doesn't shorten text by itself, so it is drawn here. The cut is worked out from the
  // current width at each paint and follows a resize without a new setText(), while text() still
  // returns the whole line.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setPen(palette().color(QPalette::WindowText));
    p.setFont(font());
    const QRect area = contentsRect();
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, area.width()));
  }
};

void setTextColor(QLabel* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace

HistoryHeaderView::HistoryHeaderView(const HistoryPanelState& state, QWidget* parent)
    : QWidget(parent), state_(state) {
  setFixedHeight(kHeight);
  close_ = new SymbolButton(QStringLiteral(":/icons/symbols/xmark.svg"), kIconSide, kButtonSide, bar::white(0.7), this);
  //: History panel
  title_ = new QLabel(tr("History"), this);
  title_->setTextFormat(Qt::PlainText);
  title_->setFont(bar::font(12, QFont::DemiBold));
  setTextColor(title_, bar::white(1));
  preview_ = new TailCutLabel(this);
  preview_->setTextFormat(Qt::PlainText);
  preview_->setFont(bar::font(11, QFont::Normal));
  preview_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);  // cut to the room left, never widening
  setTextColor(preview_, bar::white(0.6));
  // The symbol is provisional: refresh() at the end of the constructor sets the one that fits the
  // state.
  collapse_ = new SymbolButton(chevron(false), kIconSide, kButtonSide, bar::white(0.7), this);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 12, 4);
  row->setSpacing(8);
  row->addWidget(close_, 0, Qt::AlignVCenter);
  row->addWidget(title_, 0, Qt::AlignVCenter);
  row->addWidget(preview_, 1, Qt::AlignVCenter);
  // While the preview is hidden, this spacer takes the free room and keeps the collapse button at
  // the right end. While it is visible, its stretch of 1 wins over the 0 here.
  row->addStretch(0);
  row->addWidget(collapse_, 0, Qt::AlignVCenter);

  connect(close_, &QAbstractButton::clicked, this, [this] {
    if (onClose) onClose();
  });
  connect(collapse_, &QAbstractButton::clicked, this, [this] {
    if (onToggleCollapse) onToggleCollapse();
  });
  connect(&state, &HistoryPanelState::collapsedChanged, this, &HistoryHeaderView::refresh);
  connect(&state, &HistoryPanelState::recordsChanged, this, &HistoryHeaderView::refresh);
  refresh();
}

// Connected to both signals because the preview depends on both the collapsed flag and the
// records.
void HistoryHeaderView::refresh() {
  const bool collapsed = state_.isCollapsed();
  collapse_->setSymbol(chevron(collapsed), bar::white(0.7));
  // The check for records also guards first() below, which must not be called on an empty list.
  // Clearing the records while collapsed hides the preview.
  const bool showsPreview = collapsed && !state_.records().isEmpty();
  preview_->setVisible(showsPreview);
  if (showsPreview) {
    // One line: line breaks of the transcript become blanks before the tail is cut.
    QString line = state_.records().first().text;
    line.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QChar::LineSeparator, QLatin1Char(' '));
    preview_->setText(line);
  }
}

void HistoryHeaderView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), OverlayPanel::fillColor());
}

}  // namespace sorvane
