/*
 * Draws the preview card and keeps its size in step with the state, which it only reads. The
 * constructor builds a text row above one bottom line; after that each changed() runs refresh(),
 * which sets the text, measures it, fixes the heights of the text, the scroll area and the bottom
 * line, and only then takes the card's height from the layout. The order matters, because the
 * layout's size hint is right only once its parts are fixed.
 */
#include "src/ui/panels/LivePreviewView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/SelectableTextView.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {
namespace {

constexpr int kPadX = 12, kPadY = 10, kRowGap = 6, kButtonGap = 8, kButtonSide = 16, kDeviceMaxWidth = 200;
// 380 - 24 - 8 - 16 = 332, which leaves the hide button its own column.
constexpr int kTextWidth = LivePreviewView::kWidth - 2 * kPadX - kButtonGap - kButtonSide;

QString colorCss(const QColor& color) {
  return QStringLiteral("color: rgba(%1, %2, %3, %4);").arg(color.red()).arg(color.green()).arg(color.blue()).arg(
      color.alphaF());
}

// QLabel guesses the format by default, so an application or device name holding HTML tags would
// be rendered as markup.
QLabel* plainLabel(const QFont& font, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(font);
  return label;
}

// `text` on one line, cut at the tail to `width`.
QString tailElided(const QString& text, const QFont& font, int width) {
  return QFontMetricsF(font).elidedText(text, Qt::ElideRight, width);
}

}  // namespace

LivePreviewView::LivePreviewView(const LivePreviewState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setAttribute(Qt::WA_TranslucentBackground);
  setFixedWidth(kWidth);
  const QFont textFont = bar::font(13, QFont::Normal);
  const QFont smallFont = bar::font(11, QFont::Normal);
  // One line as the text view lays it out.
  {
    // A temporary view with the same font and width does the measuring, before refresh() needs the
    // result as its lower bound.
    SelectableTextView probe(textFont, kTextWidth);
    probe.setText(QString(QChar(0x3042)));
    singleLineHeight_ = std::ceil(probe.textHeight());
  }

  // Laid out per paragraph and kept: a new partial text lays out only the last paragraph.
  text_ = new SelectableTextView(textFont, kTextWidth);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll_->setWidget(text_);
  scroll_->setFixedWidth(kTextWidth);

  hide_ = new QToolButton(this);
  hide_->setText(QString(QChar(0x2715)));
  hide_->setFont(bar::font(9, QFont::Bold));
  hide_->setAutoRaise(true);
  hide_->setFocusPolicy(Qt::NoFocus);
  hide_->setFixedSize(kButtonSide, kButtonSide);
  hide_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; %1 }")
                           .arg(colorCss(bar::white(0.6))));
  //: Live preview button
  hide_->setToolTip(tr("Hide live preview"));
  connect(hide_, &QToolButton::clicked, this, [this] {
    if (onClose) onClose();
  });

  status_ = plainLabel(smallFont, this);
  status_->setStyleSheet(colorCss(bar::rgb(255, 213, 79)));
  names_ = new QWidget(this);
  app_ = plainLabel(smallFont, names_);
  device_ = plainLabel(smallFont, names_);
  for (QLabel* name : {app_, device_}) name->setStyleSheet(colorCss(bar::white(0.6)));
  app_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  device_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  auto* namesRow = new QHBoxLayout(names_);
  namesRow->setContentsMargins(0, 0, 0, 0);
  namesRow->setSpacing(kButtonGap);
  namesRow->addWidget(app_, 1);
  namesRow->addWidget(device_, 0);

  auto* textRow = new QHBoxLayout;
  textRow->setSpacing(kButtonGap);
  textRow->addWidget(scroll_, 1, Qt::AlignTop);
  textRow->addWidget(hide_, 0, Qt::AlignTop);
  auto* card = new QVBoxLayout(this);
  card->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
  card->setSpacing(kRowGap);
  card->addLayout(textRow);
  card->addWidget(status_);
  card->addWidget(names_);

  connect(&state, &LivePreviewState::changed, this, &LivePreviewView::refresh);
  refresh();
}

double LivePreviewView::textAreaHeight() const {
  return std::min(singleLineHeight_ * double(state_.maxLines()), std::max(textHeight_, singleLineHeight_));
}

void LivePreviewView::refresh() {
  const QString shown = state_.displayText();
  //: Live preview placeholder
  text_->setText(shown.isEmpty() ? tr("Listening…") : shown);
  text_->setTextColor(bar::white(shown.isEmpty() ? 0.55 : 0.95));
  const double measured = text_->textHeight();
  // A measurement of 0 is ignored and the previous height stays, so the text area does not
  // collapse.
  if (measured > 0) textHeight_ = measured;
  text_->setFixedHeight(int(std::ceil(textHeight_)));
  scroll_->setFixedHeight(int(std::ceil(textAreaHeight())));

  const std::optional<LivePreviewStatus>& status = state_.status();
  status_->setVisible(status.has_value());
  names_->setVisible(!status.has_value());
  if (status) status_->setText(livePreviewStatusText(*status));
  const QFont smallFont = app_->font();
  // A name 83.4 wide gets 84 and leaves the application 380 - 24 - 8 - 84 = 264; one 250 wide is
  // capped at 200, elided, and leaves 148.
  const int deviceWidth = std::min<int>(kDeviceMaxWidth, int(std::ceil(QFontMetricsF(smallFont).horizontalAdvance(
                                                              state_.deviceName()))));
  device_->setFixedWidth(deviceWidth);
  device_->setText(tailElided(state_.deviceName(), smallFont, deviceWidth));
  const int appWidth = kWidth - 2 * kPadX - kButtonGap - deviceWidth;
  app_->setText(tailElided(state_.targetAppName(), smallFont, appWidth));
  const int lineHeight = int(std::ceil(QFontMetricsF(smallFont).height()));
  // Status and names take turns on the bottom line at equal height, so switching between them does
  // not resize the card.
  status_->setFixedHeight(lineHeight);
  names_->setFixedHeight(lineHeight);

  // Applies the new fixed heights now; otherwise the layout would wait for the event loop and the
  // hint below could be stale.
  layout()->activate();
  const double height = layout()->sizeHint().height();
  setFixedHeight(int(height));
  if (height > 0 && height != cardHeight_) {
    // Stored before the call, so that a refresh() run from the callback with the same height does
    // not report again.
    cardHeight_ = height;
    if (onHeightChange) onHeightChange(height);
  }
  update();
}

void LivePreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  OverlayPanel::paintCard(p, rect(), cardRadius);
}

}  // namespace sorvane
