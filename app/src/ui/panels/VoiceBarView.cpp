/*
 * Builds the bar's row of controls and keeps it in step with a VoiceBarState. A change in the
 * state runs refresh(), which sets what each child shows, starts the switch between full and
 * compact size, and ends in layoutRow(). shownSize_ is the size of the capsule at this moment; the
 * size animation moves it, and layout and painting both derive their rectangles from it. Clicks
 * leave through the public callbacks, and pointer events go back to the state.
 */
#include "src/ui/panels/VoiceBarView.h"

#include "src/ui/panels/BarPalette.h"
#include "src/ui/panels/DecorBarsView.h"
#include "src/ui/panels/PillIconButton.h"
#include "src/ui/panels/PulseAnimation.h"
#include "src/ui/panels/RecordToggleButton.h"
#include "src/ui/panels/VoiceAnalyzerView.h"

#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>

namespace sorvane {

namespace {

// The row keeps this size while the capsule around it shrinks or grows; layoutRow() only moves it.
constexpr QSize kRowSize{238, 30};
constexpr int kInset = 12;
constexpr int kItemSpacing = 16;
constexpr int kIconSpacing = 8;
constexpr int kCentreHeight = 22;

// The callbacks are optional, and calling an empty std::function would throw.
void runIfSet(const std::function<void()>& action) {
  if (action) action();
}

}  // namespace

VoiceBarView::VoiceBarView(VoiceBarState& state, platform::Scheduler& scheduler, QWidget* parent)
    : QWidget(parent), state_(state) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Without this attribute Qt shows tooltips only in an active window.
  setAttribute(Qt::WA_AlwaysShowToolTips);
  row_ = new QWidget(this);
  row_->resize(kRowSize);
  rowOpacity_ = new QGraphicsOpacityEffect(row_);
  rowOpacity_->setEnabled(false);  // drawn through the effect only while fading
  row_->setGraphicsEffect(rowOpacity_);
  sizeAnimation_.setDuration(100);
  // Each animation step lays out again, because the row is centred in the capsule and the
  // capsule's owner is told of its new outline.
  connect(&sizeAnimation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    shownSize_ = value.toSizeF();
    layoutRow();
    update();
  });
  rowFade_.setEasingCurve(QEasingCurve::Linear);
  connect(&rowFade_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& value) { rowOpacity_->setOpacity(value.toDouble()); });
  // stop() in mid-fade does not emit finished, so a fade that was cut short cannot hide the row.
  // The check of compactShown_ tells a completed fade-out from a completed fade-in.
  connect(&rowFade_, &QVariantAnimation::finished, this, [this] {
    rowOpacity_->setEnabled(false);
    if (compactShown_ == true) row_->hide();
  });
  record_ = new RecordToggleButton(row_);
  centre_ = new QWidget(row_);
  status_ = new QLabel(centre_);
  status_->setTextFormat(Qt::PlainText);
  status_->setAlignment(Qt::AlignCenter);
  status_->setFont(bar::font(10, QFont::Normal));
  QPalette palette = status_->palette();
  palette.setColor(QPalette::WindowText, bar::white(0.75));
  status_->setPalette(palette);
  decor_ = new DecorBarsView(centre_);
  analyzer_ = new VoiceAnalyzerView(state.analyzerLevel(), scheduler, centre_);
  //: Voice bar button
  livePreview_ = new PillIconButton(QStringLiteral(":/icons/bar/live-preview.svg"), tr("Live preview"), row_);
  //: Voice bar button
  microphone_ = new PillIconButton(QStringLiteral(":/icons/bar/microphone.svg"), tr("Select microphone"), row_);
  //: Voice bar button
  history_ = new PillIconButton(QStringLiteral(":/icons/bar/history.svg"), tr("Show history"), row_);
  //: Window title
  settings_ = new PillIconButton(QStringLiteral(":/icons/bar/settings.svg"), tr("Settings"), row_);

  connect(record_, &QAbstractButton::clicked, this, [this] { runIfSet(onToggleRecording); });
  connect(livePreview_, &QAbstractButton::clicked, this, [this] { runIfSet(onToggleLivePreview); });
  connect(microphone_, &QAbstractButton::clicked, this, [this] { runIfSet(onOpenMicrophoneMenu); });
  connect(history_, &QAbstractButton::clicked, this, [this] { runIfSet(onToggleHistory); });
  connect(settings_, &QAbstractButton::clicked, this, [this] { runIfSet(onOpenSettings); });
  connect(&state_, &VoiceBarState::changed, this, &VoiceBarView::refresh);
  // The first refresh() finds compactShown_ empty and so takes the starting size without
  // animation.
  resize(fullSize);
  refresh();
}

// The bar sits at the bottom centre of the view, so a size change moves its top and sides while
// the bottom edge stays. This is the whole-pixel form for placing widgets; capsuleRect() keeps the
// fractions for painting.
QRect VoiceBarView::barRect() const {
  const QSize size = shownSize_.toSize();
  return QRect((width() - size.width()) / 2, height() - size.height(), size.width(), size.height());
}

QRectF VoiceBarView::capsuleRect() const {
  return QRectF((width() - shownSize_.width()) / 2, height() - shownSize_.height(), shownSize_.width(),
                shownSize_.height());
}

// Switches the capsule size and the row's visibility together. Without animation it only sets the
// end state, and the caller must lay out and repaint afterwards, as refresh() does.
void VoiceBarView::applyCompact(bool compact, bool animate) {
  const QSizeF target = compact ? QSizeF(compactSize) : QSizeF(fullSize);
  // Both animations stop first, so that a change of direction starts from what is on screen.
  sizeAnimation_.stop();
  rowFade_.stop();
  row_->setEnabled(!compact);  // no clicks while compact, also during the fade
  if (!animate) {
    shownSize_ = target;
    rowOpacity_->setEnabled(false);
    row_->setVisible(!compact);
    return;
  }
  sizeAnimation_.setEasingCurve(compact ? PulseAnimation::easeInOut() : PulseAnimation::easeOut());
  sizeAnimation_.setStartValue(shownSize_);
  sizeAnimation_.setEndValue(target);
  sizeAnimation_.start();
  // Picks up the opacity now shown: 0 for a hidden row, 1 for one drawn without the effect, else
  // the effect's value. A fade-out turned round at 0.4 goes on from 0.4 instead of jumping.
  const double from = row_->isVisible() ? (rowOpacity_->isEnabled() ? rowOpacity_->opacity() : 1.0) : 0.0;
  rowOpacity_->setOpacity(from);
  rowOpacity_->setEnabled(true);
  // Shown only after the opacity is set, so a hidden row does not flash up at full strength.
  // Fading out needs it visible too; the finished handler hides it.
  row_->show();
  rowFade_.setDuration(compact ? 120 : 140);
  rowFade_.setStartValue(from);
  rowFade_.setEndValue(compact ? 0.0 : 1.0);
  rowFade_.start();
}

void VoiceBarView::refresh() {
  using Kind = AppState::Kind;
  const Kind kind = state_.appState().kind;
  const bool motion = state_.allowsDecorativeMotion();
  record_->setAppState(state_.appState());
  record_->setAllowsDecorativeMotion(motion);
  record_->setVisible(kind != Kind::loading);  // its slot stays reserved

  const bool recording = kind == Kind::recording || kind == Kind::handsFreeRecording;
  // Loading wins over preparing. In other states the old text stays in statusText_, but its label
  // is hidden.
  if (kind == Kind::loading) {
    //: Voice bar status
    statusText_ = tr("Loading…");
  } else if (state_.isPreparingMicrophone()) {
    //: Voice bar status
    statusText_ = tr("Preparing microphone…");
  }
  // Exactly one of the three centre children is visible: the text first, then the analyzer while
  // recording, else the decoration. Hiding the analyzer also stops its frame timer.
  const bool showsText = kind == Kind::loading || state_.isPreparingMicrophone();
  status_->setVisible(showsText);
  analyzer_->setVisible(!showsText && recording);
  decor_->setVisible(!showsText && !recording);
  decor_->set(kind == Kind::recognizing, motion);

  livePreview_->setVisible(state_.isLivePreviewAvailable());
  livePreview_->setActive(state_.isLivePreviewActive());
  history_->setActive(state_.isHistoryPanelOpen());

  const bool compact = state_.isCompact();
  if (compactShown_ != compact) {
    // has_value() must be read before compactShown_ is assigned below, as it tells the first run
    // from later ones.
    applyCompact(compact, compactShown_.has_value() && motion);
    compactShown_ = compact;
  }
  // Needed even when the size stays, since the status text or the number of icons may have
  // changed.
  layoutRow();
  update();
}

// Places the children from both ends of the row and gives the centre what is left. It runs on
// state changes, resizes and animation steps, so onCapsuleChanged may receive the same rectangle
// again.
void VoiceBarView::layoutRow() {
  if (onCapsuleChanged) onCapsuleChanged(capsuleRect());
  const QRect barFrame = barRect();
  row_->move(barFrame.x() + (barFrame.width() - kRowSize.width()) / 2,
             barFrame.y() + (barFrame.height() - kRowSize.height()) / 2);
  const int midY = kRowSize.height() / 2;
  int x = kInset;
  record_->move(x, midY - RecordToggleButton::side / 2);
  x += RecordToggleButton::side + kItemSpacing;

  QList<PillIconButton*> icons;
  if (state_.isLivePreviewAvailable()) icons << livePreview_;
  icons << microphone_ << history_ << settings_;
  // Four icons have three gaps, 24 points; without the live preview button there are two, 16
  // points, and the centre gains one icon width plus 8.
  const int group = int(icons.size()) * PillIconButton::iconSide + int(icons.size() - 1) * kIconSpacing;
  const int groupLeft = kRowSize.width() - kInset - group;
  const int centreWidth = groupLeft - kItemSpacing - x;
  centre_->setGeometry(x, midY - kCentreHeight / 2, centreWidth, kCentreHeight);
  for (QWidget* child : {static_cast<QWidget*>(status_), static_cast<QWidget*>(decor_),
                         static_cast<QWidget*>(analyzer_)})
    child->setGeometry(0, 0, centreWidth, kCentreHeight);
  // One line, cut at the end when the centre is narrower than the text.
  status_->setText(status_->fontMetrics().elidedText(statusText_, Qt::ElideRight, centreWidth));
  int iconX = groupLeft;
  // The spacing counts icon sides, but the buttons are placed by their discs; the offset moves
  // each button left so that its icon lands on iconX.
  const int offset = (PillIconButton::discSide - PillIconButton::iconSide) / 2;
  for (PillIconButton* icon : icons) {
    icon->move(iconX - offset, midY - PillIconButton::discSide / 2);
    iconX += PillIconButton::iconSide + kIconSpacing;
  }
}

void VoiceBarView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The unrounded rectangle lets the outline move by fractions of a pixel during the size
  // animation.
  const QRectF frame = capsuleRect();
  const QPainterPath outline = bar::capsule(frame);
  QLinearGradient gradient(frame.topLeft(), frame.bottomLeft());
  gradient.setColorAt(0, bar::gradientTop());
  gradient.setColorAt(1, bar::gradientBottom());
  p.fillPath(outline, gradient);
  // Two 1-point borders stroked inside the capsule.
  const QPainterPath inner = bar::capsule(frame.adjusted(0.5, 0.5, -0.5, -0.5));
  p.strokePath(inner, QPen(bar::white(0.3), 1));
  p.strokePath(inner, QPen(bar::white(0.2), 1));
}

void VoiceBarView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutRow();
}

void VoiceBarView::enterEvent(QEnterEvent* event) {
  // The view changes nothing itself here; if the state accepts the report, its changed signal
  // leads back to refresh().
  state_.setPointerOver(true);
  QWidget::enterEvent(event);
}

void VoiceBarView::leaveEvent(QEvent* event) {
  state_.setPointerOver(false);
  QWidget::leaveEvent(event);
}

}  // namespace sorvane
