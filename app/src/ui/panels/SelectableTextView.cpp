/*
 * Lays out text paragraph by paragraph and maps between mouse positions, text offsets and painted
 * selection. setText() splits the text and records for each paragraph its layout, its offset in
 * text_ and its top edge. offsetAt() uses these to turn a point into an offset, which the mouse
 * handlers store in anchor_ and cursor_. paintEvent() goes the other way and cuts the selected
 * range into one piece per paragraph.
 */
#include "src/ui/panels/SelectableTextView.h"

#include "src/ui/panels/BarPalette.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace sorvane {

SelectableTextView::SelectableTextView(const QFont& font, int wrapWidth, QWidget* parent)
    : QWidget(parent), font_(font), wrapWidth_(wrapWidth), color_(Qt::white) {
  setFont(font);
  setCursor(Qt::IBeamCursor);
  setContextMenuPolicy(Qt::DefaultContextMenu);
  setFixedWidth(wrapWidth);
  setText(QString());
}

SelectableTextView::~SelectableTextView() = default;

// Stacks the wrapped lines from y = 0 within the paragraph. The layout knows nothing of its place
// in the text, so it can be reused when the paragraph moves.
std::shared_ptr<QTextLayout> SelectableTextView::layOut(const QString& paragraph) const {
  auto layout = std::make_shared<QTextLayout>(paragraph, font_);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout->setTextOption(option);
  // Without the cache QTextLayout drops most of its layout data at endLayout() and has to work it
  // out again for drawing and hit tests.
  layout->setCacheEnabled(true);
  layout->beginLayout();
  double y = 0;
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(wrapWidth_);
    line.setPosition(QPointF(0, y));
    y += line.height();
  }
  layout->endLayout();
  return layout;
}

void SelectableTextView::setText(const QString& text) {
  // The second condition lets the constructor's empty text through: it equals text_, yet it must
  // still create the one empty paragraph that gives the view a line's height.
  if (text == text_ && !paragraphs_.empty()) return;
  text_ = text;
  // The offsets belong to the old text. cursor_ may stay as it is, since it is not read while
  // anchor_ is empty.
  anchor_.reset();
  QHash<QString, std::shared_ptr<QTextLayout>> kept;
  paragraphs_.clear();
  double top = 0;
  int start = 0;
  for (const QStringView paragraph : QStringView(text_).split(QLatin1Char('\n'))) {
    const QString key = paragraph.toString();
    // Looking in the new map first lets equal paragraphs in one text share a layout; the previous
    // text's layouts come next.
    std::shared_ptr<QTextLayout> layout = kept.value(key);
    if (!layout) layout = cache_.value(key);
    if (!layout) layout = layOut(key);
    kept.insert(key, layout);
    const double height = layout->boundingRect().height();
    paragraphs_.push_back({layout, start, top, height});
    top += height;
    // The 1 stands for the line feed that split() removed: in "ab\ncd" the paragraphs start at 0
    // and 3.
    start += int(paragraph.size()) + 1;
  }
  cache_ = std::move(kept);
  textHeight_ = top;
  updateGeometry();
  update();
}

void SelectableTextView::setTextColor(const QColor& color) {
  if (color == color_) return;
  color_ = color;
  update();
}

QSize SelectableTextView::sizeHint() const { return {wrapWidth_, int(std::ceil(textHeight_))}; }

QString SelectableTextView::selectedText() const {
  if (!anchor_ || *anchor_ == cursor_) return {};
  const int from = std::min(*anchor_, cursor_), to = std::max(*anchor_, cursor_);
  return text_.mid(from, to - from);
}

void SelectableTextView::selectAll() {
  anchor_ = 0;
  cursor_ = int(text_.size());
  update();
}

// Points above the text give 0 and points below it the text's length, so a drag beyond the edges
// selects to the start or the end.
int SelectableTextView::offsetAt(QPointF point) const {
  if (paragraphs_.empty()) return 0;
  if (point.y() < 0) return 0;
  for (const Paragraph& paragraph : paragraphs_) {
    if (point.y() >= paragraph.top + paragraph.height) continue;
    const QTextLayout& layout = *paragraph.layout;
    const double y = point.y() - paragraph.top;
    for (int i = 0; i < layout.lineCount(); ++i) {
      const QTextLine line = layout.lineAt(i);
      // The last line also takes what lies between its bottom and the paragraph's height, so
      // rounding cannot let a point fall through. xToCursor() counts within the paragraph, hence
      // the added start.
      if (y < line.y() + line.height() || i + 1 == layout.lineCount())
        return paragraph.start + line.xToCursor(point.x());
    }
  }
  return int(text_.size());
}

void SelectableTextView::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setPen(color_);
  const int from = anchor_ ? std::min(*anchor_, cursor_) : 0;
  const int to = anchor_ ? std::max(*anchor_, cursor_) : 0;
  const QRectF exposed = event->rect();
  for (const Paragraph& paragraph : paragraphs_) {
    if (paragraph.top + paragraph.height < exposed.top() || paragraph.top > exposed.bottom()) continue;
    QList<QTextLayout::FormatRange> selection;
    const int length = int(paragraph.layout->text().size());
    // Clips the selection to this paragraph. With "ab\ncd" and a selection from 1 to 4, the first
    // paragraph gets start 1, length 1 and the second start 0, length 1.
    const int start = std::max(from, paragraph.start), end = std::min(to, paragraph.start + length);
    if (end > start) {
      QTextLayout::FormatRange range;
      range.start = start - paragraph.start;
      range.length = end - start;
      range.format.setBackground(bar::accentBlue(0.6));
      range.format.setForeground(color_);
      selection.append(range);
    }
    paragraph.layout->draw(&p, QPointF(0, paragraph.top), selection);
  }
}

void SelectableTextView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  cursor_ = offsetAt(event->position());
  anchor_ = cursor_;
  update();
  event->accept();  // a press on the text selects; it does not drag the window
}

void SelectableTextView::mouseMoveEvent(QMouseEvent* event) {
  // setText() during a drag clears anchor_, so the rest of that drag selects nothing until the
  // next press.
  if (!anchor_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
  cursor_ = offsetAt(event->position());
  update();
  event->accept();
}

void SelectableTextView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
  const QString selected = selectedText();
  // An empty selection, as after a plain click, leaves the primary selection untouched.
  if (!selected.isEmpty() && QGuiApplication::clipboard()->supportsSelection())
    QGuiApplication::clipboard()->setText(selected, QClipboard::Selection);
  event->accept();
}

void SelectableTextView::contextMenuEvent(QContextMenuEvent* event) {
  // exec() blocks until the menu closes, so the menu can live on the stack. Copy reads the
  // selection when it is triggered, not when the menu opens.
  QMenu menu;
  QAction* copy = menu.addAction(tr("Copy"));
  copy->setEnabled(!selectedText().isEmpty());
  connect(copy, &QAction::triggered, this, [this] { QGuiApplication::clipboard()->setText(selectedText()); });
  connect(menu.addAction(tr("Select All")), &QAction::triggered, this, [this] { selectAll(); });
  menu.exec(event->globalPos());
}

}  // namespace sorvane
