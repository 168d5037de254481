#include "src/ui/setup/TutorialSelectionSource.h"

#include <QTextCursor>

namespace sorvane {

std::optional<QString> TutorialSelectionSource::selectedText() const {
  if (!textView) return std::nullopt;
  const QTextCursor cursor = textView->textCursor();
  if (!cursor.hasSelection()) return std::nullopt;
  QString text = cursor.selectedText();
  // A QTextCursor marks the line breaks of its selection with the paragraph separator.
  text.replace(QChar::ParagraphSeparator, u'\n');
  text.replace(QChar::LineSeparator, u'\n');
  return text;
}

}  // namespace sorvane
