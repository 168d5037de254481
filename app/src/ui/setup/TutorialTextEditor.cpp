/*
 * Keeps a text box and a caller's string equal through a get and set pair. An edit runs
 * textDidChange(), which writes the whole text to the binding and then reports it; refresh() goes
 * the other way with updating_ raised, so nothing is written back. The surrounding widget keeps
 * its own copy of the binding and shows or hides a label over the box according to the bound
 * string.
 */
#include "src/ui/setup/TutorialTextEditor.h"

#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>

namespace sorvane {

namespace {
// Where the placeholder sits over the box, and the text's own inset inside it.
constexpr QPoint kPlaceholderInset{11, 9};
constexpr int kTextMargin = 6;
constexpr int kExtraVerticalMargin = 2;
}  // namespace

TutorialNSTextView::TutorialNSTextView(Binding text, TutorialSelectionSource* selectionSource,
                                       std::function<void()> onChange, QWidget* parent)
    : QPlainTextEdit(parent), text_(std::move(text)), onChange_(std::move(onChange)) {
  setObjectName(QStringLiteral("tutorialTextView"));
  setUndoRedoEnabled(true);
  document()->setDocumentMargin(kTextMargin);
  setViewportMargins(0, kExtraVerticalMargin, 0, kExtraVerticalMargin);
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  {
    const QSignalBlocker quiet(this);
    setPlainText(text_.get());
  }
  // Connected after the first fill, so the starting text is neither written back nor reported as
  // an edit.
  connect(this, &QPlainTextEdit::textChanged, this, &TutorialNSTextView::textDidChange);
  if (selectionSource) selectionSource->textView = this;
  // After the current pass, once the box has been placed in its window.
  QTimer::singleShot(0, this, [this] {
    // A box without a parent is its own window and does not ask for the focus.
    if (window() != this) setFocus(Qt::OtherFocusReason);
  });
}

void TutorialNSTextView::refresh() {
  const QString bound = text_.get();
  if (bound == toPlainText()) return;
  // The flag silences textDidChange() alone. Blocking the view's signals instead would also keep
  // textChanged from the placeholder's slot.
  updating_ = true;
  setPlainText(bound);
  updating_ = false;
}

void TutorialNSTextView::textDidChange() {
  if (updating_) return;
  text_.set(toPlainText());
  if (onChange_) onChange_();
}

TutorialTextEditor::TutorialTextEditor(Binding text, QString placeholder, TutorialSelectionSource* selectionSource,
                                       std::function<void()> onChange, QWidget* parent)
    : QWidget(parent), text_(text) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  view_ = new TutorialNSTextView(std::move(text), selectionSource, std::move(onChange), this);
  layout->addWidget(view_);

  placeholder_ = new QLabel(placeholder, view_);
  placeholder_->setObjectName(QStringLiteral("tutorialPlaceholder"));
  placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);  // clicks reach the text underneath
  placeholder_->setTextFormat(Qt::PlainText);
  QPalette faint = placeholder_->palette();
  QColor colour = faint.color(QPalette::PlaceholderText);
  colour.setAlphaF(colour.alphaF() * 0.7);
  faint.setColor(QPalette::WindowText, colour);
  placeholder_->setPalette(faint);
  placeholder_->move(kPlaceholderInset);
  placeholder_->adjustSize();
  placeholder_->raise();
  // The view connected its own slot first, and Qt runs slots in connection order, so an edit has
  // reached the binding before the placeholder reads it.
  connect(view_, &QPlainTextEdit::textChanged, this, &TutorialTextEditor::showPlaceholderIfEmpty);
  showPlaceholderIfEmpty();
}

void TutorialTextEditor::refresh() {
  view_->refresh();
  showPlaceholderIfEmpty();
}

void TutorialTextEditor::showPlaceholderIfEmpty() {
  placeholder_->setVisible(text_.get().isEmpty() && !placeholder_->text().isEmpty());
}

}  // namespace sorvane
