#pragma once
// The selected text of the tutorial's edit-try practice box, read on demand. It holds the box's text view weakly:
// once the view is gone it reads none. The selection override keeps the source alive, never the view.
// Main thread only.

#include <QPlainTextEdit>
#include <QPointer>
#include <QString>

#include <optional>

namespace sorvane {

class TutorialSelectionSource {
 public:
  QPointer<QPlainTextEdit> textView;

  // The selected part of the view's text, line breaks as "\n"; none without a view or with an empty selection.
  std::optional<QString> selectedText() const;
};

}  // namespace sorvane
