/*
 * Keeps a list of words and a row of chips in step: tokens_ is the source, and the chips are
 * thrown away and built again from it after a change. Typed text goes from the field's submitted
 * callback to addToken, and a click on a chip goes to removeToken with the position captured when
 * that chip was built. Both, like setTokens, change the list, then rebuild, then emit
 * tokensChanged, so a listener finds list and chips in agreement. The input field is the one
 * widget in the flow that survives a rebuild.
 */
#include "src/ui/settings/TokenView.h"

#include "src/core/UnicodeText.h"
#include "src/ui/settings/ChipDeleteButton.h"
#include "src/ui/settings/WrappingHStack.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace sorvane {

namespace {

// The input field: Return submits and is consumed (a plain QLineEdit lets it through to the dialog).
class ChipInputField : public QLineEdit {
 public:
  std::function<void()> submitted;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Key_Enter is the keypad's key. The base class sees neither, so QLineEdit's own returnPressed
    // signal does not fire for them and submitted is the hook to use.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if (submitted) submitted();
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// One word with its delete button, on a faint rounded card.
class Chip : public QWidget {
 public:
  Chip(const QString& word, std::function<void()> remove) {
    setObjectName(QStringLiteral("Chip"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(4);
    auto* label = new QLabel(word, this);
    label->setObjectName(QStringLiteral("ChipText"));
    layout->addWidget(label);
    auto* button = new ChipDeleteButton(this);
    button->setObjectName(QStringLiteral("ChipDeleteButton"));
    connect(button, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
    layout->addWidget(button);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The inset is half the pen width of 0.5, which keeps the outline inside the widget: at a
    // width of 40 the path runs from 0.25 to 39.75 and the stroke ends at 0 and 40.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
    QColor fill = palette().color(QPalette::WindowText);
    fill.setAlphaF(0.06);
    QColor stroke = palette().color(QPalette::WindowText);
    stroke.setAlphaF(0.12);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(stroke, 0.5));
    painter.drawPath(shape);
  }
};

// White space without line breaks.
bool isHorizontalSpace(QChar c) { return c.isSpace() && c != QLatin1Char('\n') && c != QLatin1Char('\r') &&
                                         c != QChar(0x2028) && c != QChar(0x2029) && c != QChar(0x0B) &&
                                         c != QChar(0x0C) && c != QChar(0x85); }

// Moves inward from both ends and leaves inner spaces alone: "  New York " stops at start 2 and
// end 10 and gives "New York". Text of nothing but spaces ends with start equal to end, so the
// result is empty.
QString trimHorizontalSpace(const QString& text) {
  qsizetype start = 0, end = text.size();
  while (start < end && isHorizontalSpace(text[start])) ++start;
  while (end > start && isHorizontalSpace(text[end - 1])) --end;
  return text.mid(start, end - start);
}

}  // namespace

TokenView::TokenView(QStringList tokens, QWidget* parent) : QWidget(parent), tokens_(std::move(tokens)) {
  setObjectName(QStringLiteral("TokenView"));
  setMinimumHeight(110);
  auto* outer = new QVBoxLayout(this);
  // The margin of 1 leaves the outline drawn by paintEvent uncovered by the scroll area.
  outer->setContentsMargins(1, 1, 1, 1);
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  // A bar that came and went would change the width available to the chips and make them wrap
  // anew.
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setBackgroundRole(QPalette::Base);
  content_ = new QWidget;
  content_->setBackgroundRole(QPalette::Base);
  content_->setAutoFillBackground(true);
  flow_ = new WrappingHStack(6, 6, content_);
  flow_->setContentsMargins(8, 8, 8, 8);
  auto* input = new ChipInputField;
  input->setObjectName(QStringLiteral("ChipInput"));
  input->setPlaceholderText(tr("Add word…"));
  input->setFrame(false);
  input->setMinimumWidth(80);
  input->setTextMargins(0, 4, 0, 4);
  input->submitted = [this] { addToken(); };
  input_ = input;
  scroll_->setWidget(content_);
  outer->addWidget(scroll_);
  // Also puts the input field into the flow for the first time; until then it has no parent.
  rebuildChips();
}

void TokenView::setTokens(QStringList tokens) {
  tokens_ = std::move(tokens);
  rebuildChips();
  emit tokensChanged();
}

void TokenView::addToken() {
  const QString word = trimHorizontalSpace(input_->text());
  // Cleared before the checks, so a rejected word leaves the field empty too.
  input_->clear();
  if (word.isEmpty()) return;
  // Both sides are normalized only for the comparison: "é" typed as e plus a combining accent
  // matches a stored single "é", while the list keeps the word as typed. Case still counts, so
  // "Um" and "um" can both be listed.
  const QString canonical = text::nfc(word);
  for (const QString& token : tokens_)
    if (text::nfc(token) == canonical) return;
  tokens_.append(word);
  rebuildChips();
  emit tokensChanged();
}

void TokenView::removeToken(int position) {
  if (position < 0 || position >= tokens_.size()) return;
  tokens_.removeAt(position);
  rebuildChips();
  emit tokensChanged();
}

void TokenView::rebuildChips() {
  // The input field stays; the chips before it are made anew (a chip is known by its position).
  flow_->removeWidget(input_);
  while (QLayoutItem* item = flow_->takeAt(0)) {
    if (QWidget* chip = item->widget()) {
      chip->hide();
      // The click that led here may still be running inside this chip's button, so deletion waits
      // for the event loop; hiding keeps the old chip from showing until then.
      chip->deleteLater();
    }
    // takeAt hands over the layout item, which does not own its widget.
    delete item;
  }
  for (int i = 0; i < tokens_.size(); ++i) {
    // The captured position holds only until the list changes: after removing 1 of 0, 1, 2, the
    // last word must answer to 1, hence new chips.
    auto* chip = new Chip(tokens_[i], [this, i] { removeToken(i); });
    flow_->addWidget(chip);
  }
  flow_->addWidget(input_);
  input_->setParent(content_);
  input_->show();
}

void TokenView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first showing takes the focus; later ones leave it where it is.
  if (!focusedOnce_) {
    focusedOnce_ = true;
    input_->setFocus();
  }
}

void TokenView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), 6, 6);
  painter.fillPath(shape, palette().color(QPalette::Base));
  painter.setPen(QPen(palette().color(QPalette::Mid), 0.5));
  painter.drawPath(shape);
}

}  // namespace sorvane
