#pragma once
// Plain text wrapped at a fixed width, which the user can select with the mouse (the selection also goes to the
// primary selection; the context menu copies it). Each line-feed-separated paragraph is laid out once and kept
// while it stays in the text, so that changing the last paragraph of a long text lays out only that paragraph.
// The text is shown as it is, never as markup. Main thread only.
//
//   auto* text = new SelectableTextView(font, 332);
//   text->setText(QStringLiteral("first paragraph\nsecond"));
//   text->setFixedHeight(std::ceil(text->textHeight()));

#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTextLayout;

namespace sorvane {

class SelectableTextView : public QWidget {
 public:
  SelectableTextView(const QFont& font, int wrapWidth, QWidget* parent = nullptr);
  ~SelectableTextView() override;

  void setText(const QString& text);
  const QString& text() const { return text_; }
  void setTextColor(const QColor& color);
  // The height of the whole text at the wrap width (one line for an empty text).
  double textHeight() const { return textHeight_; }
  QString selectedText() const;
  void selectAll();

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  struct Paragraph {
    std::shared_ptr<QTextLayout> layout;
    int start = 0;  // offset in text_
    double top = 0;
    double height = 0;
  };

  std::shared_ptr<QTextLayout> layOut(const QString& paragraph) const;
  // The text offset under `point`.
  int offsetAt(QPointF point) const;

  QFont font_;
  int wrapWidth_;
  QColor color_;
  QString text_;
  std::vector<Paragraph> paragraphs_;
  QHash<QString, std::shared_ptr<QTextLayout>> cache_;  // the layouts of the shown paragraphs, by their text
  double textHeight_ = 0;
  std::optional<int> anchor_;  // the selection: from anchor_ to cursor_
  int cursor_ = 0;
};

}  // namespace sorvane
