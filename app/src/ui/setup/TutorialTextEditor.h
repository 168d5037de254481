#pragma once
// The tutorial's practice box: a plain-text box (TutorialNSTextView) with a faint placeholder while it is empty. It
// keeps a string owned by the caller in step with the box both ways, takes the keyboard focus right after it is
// made (so that dictated text, pasted or typed by the application itself, lands in it), reports each edit, and can
// hand its text view to a TutorialSelectionSource.
//
//   TutorialTextEditor::Binding text{[&] { return model.replaceText(); },
//                                    [&](const QString& t) { model.setReplaceText(t); }};
//   auto* box = new TutorialTextEditor(text, tr("Click here…"), nullptr, [&] { model.checkReplaceTry(); }, page);
//   connect(&model, &TutorialModel::changed, box, &TutorialTextEditor::refresh);   // model -> box
//
// Main thread only.

#include "src/ui/setup/TutorialSelectionSource.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace sorvane {

// The practice box's text view: plain text only (pasted styled text arrives plain), undo on. Every change that
// reaches it as editing (typing, deleting, pasting, undo, and text that our own delivery types or pastes into it)
// sets the binding to its whole text and then calls onChange; refresh() replaces the text from the binding and
// never calls onChange.
class TutorialNSTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  struct Binding {
    std::function<QString()> get;
    std::function<void(const QString&)> set;
  };

  TutorialNSTextView(Binding text, TutorialSelectionSource* selectionSource, std::function<void()> onChange,
                     QWidget* parent = nullptr);

  // Takes the bound text when it differs from the box's; equal text leaves the box, its selection and caret alone.
  void refresh();

 private:
  void textDidChange();

  Binding text_;
  std::function<void()> onChange_;
  bool updating_ = false;
};

class TutorialTextEditor : public QWidget {
  Q_OBJECT
 public:
  using Binding = TutorialNSTextView::Binding;

  // `selectionSource` (optional) gets the text view, weakly; it must outlive the editor's construction only.
  TutorialTextEditor(Binding text, QString placeholder, TutorialSelectionSource* selectionSource,
                     std::function<void()> onChange, QWidget* parent = nullptr);

  TutorialNSTextView* textView() const { return view_; }
  QLabel* placeholderLabel() const { return placeholder_; }

  // Re-reads the bound text (see TutorialNSTextView::refresh) and shows or hides the placeholder.
  void refresh();

 private:
  void showPlaceholderIfEmpty();

  Binding text_;
  TutorialNSTextView* view_;
  QLabel* placeholder_;
};

}  // namespace sorvane
