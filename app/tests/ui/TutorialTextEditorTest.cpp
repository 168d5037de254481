// The tutorial's practice box offscreen: the bound text both ways, one change report per edit and none for updates
// from the binding, the caret kept when the bound text is the same, styled text pasted as plain, the placeholder
// and clicks through it, the focus taken once the box is in its window, and the selection source's view.
#include "src/ui/setup/TutorialTextEditor.h"

#include "UiFixture.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The fixture plays the part of the model behind a practice box: the box reads and writes the
// string bound through two functions, and each change report stores what bound held at that
// moment. Edits flow from the text view into bound and then into changes, while a value set from
// outside reaches the view only when refresh() is called. A test sets bound, calls make() and then
// show(), and drives the view with key and mouse events. make() puts a layout on the window, so it
// is meant to be called once in each test.
class PracticeBox : public ::testing::Test {
 protected:
  TutorialTextEditor* make(const QString& placeholder, TutorialSelectionSource* source = nullptr) {
    auto* layout = new QVBoxLayout(&window);
    auto* box = new TutorialTextEditor(
        {[this] { return bound; }, [this](const QString& text) { bound = text; }}, placeholder, source,
        [this] {
          changes.append(bound);  // what the binding holds when the report comes
        },
        &window);
    layout->addWidget(box);
    window.resize(400, 150);
    return box;
  }
  // The window has to be exposed and active before key events and focus behave as they would for a
  // user, and settle() lets pending events finish first.
  void show() {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    test::settle();
  }

  QWidget window;
  QString bound;
  QStringList changes;
};

TEST_F(PracticeBox, EditsReachTheBindingOncePerChangeAndUpdatesNeverReport) {
  bound = QStringLiteral("start");
  TutorialTextEditor* box = make(QString());
  show();
  TutorialNSTextView* view = box->textView();
  EXPECT_EQ(view->toPlainText(), "start");
  // Typing goes in at the caret, so without this move the letters would not end up after "start".
  view->moveCursor(QTextCursor::End);
  QTest::keyClicks(view, QStringLiteral("ab"));
  EXPECT_EQ(bound, "startab");
  EXPECT_EQ(changes, (QStringList{"starta", "startab"})) << "after the binding holds the new text";
  QTest::keyClick(view, Qt::Key_Backspace);
  view->undo();
  EXPECT_EQ(bound, "startab");
  // Two letters, one deletion and one undo make four reports. Undo brings the text back to an
  // earlier value, but it still counts as a change.
  EXPECT_EQ(changes.size(), 4) << "deleting and undoing are edits too";

  changes.clear();
  // Setting the string changes nothing in the view by itself. refresh() pulls it in, and must not
  // report it, or the model would be told about its own update.
  bound = QStringLiteral("from the model");
  box->refresh();
  EXPECT_EQ(view->toPlainText(), "from the model");
  EXPECT_TRUE(changes.isEmpty());

  QTextCursor cursor = view->textCursor();
  cursor.setPosition(5);
  cursor.setPosition(8, QTextCursor::KeepAnchor);
  view->setTextCursor(cursor);
  // Setting the text of the view again would reset the caret and drop the selection, so refresh()
  // has to leave the view alone when the text is equal.
  box->refresh();  // the same text
  EXPECT_EQ(view->textCursor().anchor(), 5);
  EXPECT_EQ(view->textCursor().position(), 8);
  EXPECT_TRUE(changes.isEmpty());
}

TEST_F(PracticeBox, StyledTextIsPastedAsPlainText) {
  make(QString());
  show();
  auto* styled = new QMimeData;
  // The clipboard offers both forms, as a browser or word processor would, so the view has to
  // choose the plain one by itself. The clipboard takes ownership of the data.
  styled->setHtml(QStringLiteral("<b>bold</b> <i>and</i><br>next"));
  styled->setText(QStringLiteral("bold and\nnext"));
  QApplication::clipboard()->setMimeData(styled);
  TutorialNSTextView* view = window.findChild<TutorialNSTextView*>();
  view->paste();
  EXPECT_EQ(bound, "bold and\nnext");
  QTextCursor inBold(view->document());
  // The format is the one of the character before the cursor, so position 2 lies within the word
  // that was bold in the HTML.
  inBold.setPosition(2);
  EXPECT_NE(inBold.charFormat().fontWeight(), QFont::Bold);
  // A paste is one edit however many characters and lines it brings in.
  EXPECT_EQ(changes.size(), 1);
}

TEST_F(PracticeBox, ThePlaceholderShowsWhileEmptyAndLetsClicksThrough) {
  TutorialTextEditor* box = make(QStringLiteral("Click here…"));
  show();
  QLabel* placeholder = box->placeholderLabel();
  EXPECT_TRUE(placeholder->isVisible());
  EXPECT_TRUE(placeholder->testAttribute(Qt::WA_TransparentForMouseEvents));
  QTest::keyClicks(box->textView(), QStringLiteral("x"));
  EXPECT_FALSE(placeholder->isVisible());
  QTest::keyClick(box->textView(), Qt::Key_Backspace);
  EXPECT_TRUE(placeholder->isVisible());
  bound = QStringLiteral("set from outside");
  box->refresh();
  EXPECT_FALSE(placeholder->isVisible());

  // A click on the placeholder reaches the text view.
  bound.clear();
  box->refresh();
  // The focus is taken away first, so that having it at the end can only come from the click.
  box->textView()->clearFocus();
  const QPoint onPlaceholder = placeholder->mapTo(&window, placeholder->rect().center());
  QWidget* hit = window.childAt(onPlaceholder);
  ASSERT_NE(hit, nullptr);
  // The label lies on top, but Qt leaves out widgets that are transparent for the mouse, and what
  // is found is the viewport, which receives the clicks of a text view.
  EXPECT_EQ(hit, box->textView()->viewport());
  QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&window, onPlaceholder));
  EXPECT_TRUE(box->textView()->hasFocus());

  TutorialTextEditor plain({[] { return QString(); }, [](const QString&) {}}, QString(), nullptr, {});
  // This box is never shown, so isVisible() would be false in any case. isHidden() tells that the
  // label itself was hidden.
  EXPECT_TRUE(plain.placeholderLabel()->isHidden()) << "an empty placeholder shows nothing";
}

TEST_F(PracticeBox, TakesTheFocusOnceInItsWindowAndHandsItsViewToTheSelectionSource) {
  auto* other = new QLineEdit(&window);
  // Another field asks for the focus first, so the box has to take it over and does not just get
  // it as the only candidate.
  other->setFocus();
  TutorialSelectionSource source;
  TutorialTextEditor* box = make(QString(), &source);
  // The source has its view as soon as the box is built, before the window is shown.
  EXPECT_EQ(source.textView, box->textView());
  show();
  EXPECT_EQ(window.focusWidget(), box->textView());
}

}  // namespace
}  // namespace sorvane
