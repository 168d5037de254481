// The live preview's card offscreen: the text area between one line and the line limit, the status line or the
// names, plain text, the height reports, the hide button, and its pictures.
#include "src/ui/panels/LivePreviewView.h"
#include "src/ui/panels/SelectableTextView.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "Screenshot.h"

#include <QLabel>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

// Drives the live preview's state object and reads the result back from the widgets of the view
// built over it. Session, text, status and names go in through the state, and the view is expected
// to have followed by the time the call returns, since no test here runs the event loop by hand.
// The line limit is the exception: it goes in through the defaults before the session begins.
// Heights are compared with the view's own line height rather than with fixed pixels. The last
// test leaves the state aside and works on a text view of its own.
class LivePreviewViewTest : public ::testing::Test {
 protected:
  // The view measures its line with the font of the moment: the fonts are pinned first.
  LivePreviewViewTest() : pinned_(test::pinFonts()), view(state) {}
  // A fatal gtest assertion cannot be used in a constructor, so the result of the pinning is kept
  // there and judged here. A failure at this point also skips the test body, which would otherwise
  // measure with the wrong fonts.
  void SetUp() override { ASSERT_EQ(pinned_, ""); }
  void begin(int maxLines) {
    defaults.setInteger(QStringLiteral("settings.livePreviewMaxLines"), maxLines);
    state.beginSession(true, false, QStringLiteral("USB Microphone"));
    state.setTargetAppName(QStringLiteral("Text Editor"), false);
  }
  // The count restarts at 1 with every call, so two calls with 1 append the same words twice, as
  // two lines.
  void commitLines(int count) {
    for (int i = 1; i <= count; ++i) state.appendCommitted(QStringLiteral("Line %1 of the transcript").arg(i));
  }

  // Members are built in the order they are declared, whatever the initializer list says, so this
  // one has to stay above the view. The view comes last because it refers to the state, and is
  // therefore destroyed first.
  std::string pinned_;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  platform::ManualScheduler scheduler;
  // The closure answers true for every engine kind, so no result here depends on which engine is
  // set.
  LivePreviewState state{settings, scheduler, [](EngineKind) { return true; }};
  LivePreviewView view;
};

TEST_F(LivePreviewViewTest, ListeningWithoutTextShowsTheDimmedPlaceholderOneLineHigh) {
  begin(6);
  EXPECT_EQ(view.textView()->text(), QStringLiteral("Listening…"));
  EXPECT_GT(view.singleLineHeight(), 0);
  // The area follows the text and not the limit of 6. A widget's height is a whole number, so a
  // fractional line is rounded up: a line of 17.2 would need 18 pixels.
  EXPECT_EQ(view.scrollArea()->height(), int(std::ceil(view.singleLineHeight())));
  // isVisibleTo asks whether the label would appear if the view were shown. Plain isVisible would
  // be false for any label as long as the card itself is not on screen.
  EXPECT_FALSE(view.statusLabel()->isVisibleTo(&view));
  EXPECT_EQ(view.appLabel()->text(), QStringLiteral("Text Editor"));
  EXPECT_EQ(view.deviceLabel()->text(), QStringLiteral("USB Microphone"));
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("live-preview-placeholder")), "");
}

struct LinesRow {
  int maxLines;
  int lines;
};

// The base is already a gtest fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class LineLimit : public LivePreviewViewTest, public ::testing::WithParamInterface<LinesRow> {};

TEST_P(LineLimit, TheTextAreaGrowsUpToTheLimitAndScrollsBeyond) {
  begin(GetParam().maxLines);
  commitLines(GetParam().lines);
  const double single = view.singleLineHeight();
  const int area = view.scrollArea()->height();
  EXPECT_LE(area, std::ceil(single * GetParam().maxLines));
  EXPECT_GE(area, std::floor(single * std::min(GetParam().maxLines, GetParam().lines) * 0.9));
  EXPECT_GE(view.textView()->height(), area) << "the text keeps its full height: scrolled, not cut";
  // The picture's name carries just the limit, so two rows with the same limit would be compared
  // with the same picture.
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("live-preview-%1-lines").arg(GetParam().maxLines)), "");
}

// The rows are over the limit at one line, exactly at it, and over it at six.
INSTANTIATE_TEST_SUITE_P(Rows, LineLimit, ::testing::Values(LinesRow{1, 3}, LinesRow{3, 3}, LinesRow{6, 8}));

TEST_F(LivePreviewViewTest, AStatusReplacesTheNamesAndAKeptFailureShowsUnderThePlaceholder) {
  begin(3);
  state.setStatus(LivePreviewStatus::reconnecting);
  EXPECT_TRUE(view.statusLabel()->isVisibleTo(&view));
  EXPECT_FALSE(view.appLabel()->isVisibleTo(&view));
  EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Reconnecting…"));
  state.setStatus(std::nullopt);
  EXPECT_FALSE(view.statusLabel()->isVisibleTo(&view));
  EXPECT_TRUE(view.appLabel()->isVisibleTo(&view));

  // The failure is set before listening ends and has to outlast it. No text was committed, so the
  // placeholder stays in the text area while the status line names the failure.
  state.setStatus(LivePreviewStatus::connectionFailed);
  state.finishListening();
  EXPECT_EQ(view.textView()->text(), QStringLiteral("Listening…"));
  EXPECT_EQ(view.statusLabel()->text(), QStringLiteral("Connection failed"));
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("live-preview-status")), "");
}

TEST_F(LivePreviewViewTest, OutsideTextIsPlainAndLongNamesAreCutAtTheTail) {
  begin(3);
  state.appendCommitted(QStringLiteral("<b>bold</b> <a href='x'>link</a>"));
  // The tags come back character for character; a view that read them as rich text would have
  // turned them into formatting.
  EXPECT_EQ(view.textView()->text(), QStringLiteral("<b>bold</b> <a href='x'>link</a>"));
  state.setTargetAppNameField(QStringLiteral("An Application With A Remarkably Long Name ").repeated(4));
  // The microphone's name is handed over when a session begins, so a long one needs a new session.
  // The app name is set after that, in the same order as in begin.
  state.beginSession(true, false, QStringLiteral("A Microphone With A Name Far Longer Than Two Hundred Points"));
  state.setTargetAppName(QStringLiteral("An Application With A Remarkably Long Name ").repeated(4), false);
  for (QLabel* label : {view.appLabel(), view.deviceLabel(), view.statusLabel()})
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_LE(view.deviceLabel()->width(), 200);
  // The ellipsis is part of the label's text, so the cut is made on the string itself and can be
  // read back here.
  EXPECT_TRUE(view.deviceLabel()->text().endsWith(QChar(0x2026)));
  EXPECT_TRUE(view.appLabel()->text().endsWith(QChar(0x2026)));
}

TEST_F(LivePreviewViewTest, ReportsTheCardHeightWhenItChanges) {
  std::vector<double> heights;
  view.onHeightChange = [&](double h) { heights.push_back(h); };
  begin(6);
  commitLines(1);
  // How many reports the start of the session makes is left open. The count is taken after the
  // first line, so what is checked is that one more line brings exactly one more report.
  const std::size_t oneLine = heights.size();
  const double oneLineHeight = view.cardHeight();
  commitLines(1);  // a second line
  ASSERT_EQ(heights.size(), oneLine + 1);
  EXPECT_GT(heights.back(), oneLineHeight);
  state.endSession();
  // A new session starts without the old text, so the next line is a first line again and the card
  // must shrink to precisely its earlier height.
  state.beginSession(true, false, {});
  commitLines(1);
  EXPECT_EQ(view.cardHeight(), oneLineHeight) << "back to one line";
  EXPECT_EQ(heights.back(), oneLineHeight);
  for (double h : heights) EXPECT_GT(h, 0);
}

TEST_F(LivePreviewViewTest, TheHideButtonOnlyCallsOnClose) {
  begin(3);
  int closes = 0;
  view.onClose = [&] { ++closes; };
  view.hideButton()->click();
  EXPECT_EQ(closes, 1);
  // The view leaves the dismissal to whoever sets onClose; with the window controller in place the
  // same click does dismiss the session.
  EXPECT_FALSE(state.isDismissedForSession());
  EXPECT_EQ(view.hideButton()->toolTip(), QStringLiteral("Hide live preview"));
}

// The text's own view: a paragraph's height is its lines', the whole text's the sum, and a mouse drag selects
// across paragraphs.
TEST_F(LivePreviewViewTest, TheTextIsLaidOutPerParagraphAndSelectableByMouse) {
  // The font is borrowed from the view, so this separate text view measures with the pinned one
  // too.
  const QFont font = view.textView()->font();
  SelectableTextView text(font, 200);
  text.setText(QStringLiteral("one"));
  const double line = text.textHeight();
  EXPECT_GT(line, 0);
  text.setText(QString());
  EXPECT_EQ(text.textHeight(), line) << "an empty text is one line high";
  text.setText(QStringLiteral("first\nsecond\n\nfourth"));
  // The blank third paragraph counts as a full line. With a line of 18 the sum is 72.
  EXPECT_DOUBLE_EQ(text.textHeight(), 4 * line);
  // The first three paragraphs take three lines, so a total above five means that the 200
  // characters of the last one need more than two.
  text.setText(QStringLiteral("first\nsecond\n\n") + QStringLiteral("word ").repeated(40));
  EXPECT_GT(text.textHeight(), 5 * line) << "the long paragraph wraps";
  text.setText(QStringLiteral("W").repeated(200));
  EXPECT_GT(text.textHeight(), 2 * line) << "a word wider than the view wraps anywhere";

  text.setText(QStringLiteral("first\nsecond"));
  // The widget is made as tall as its text so that the second line, where the drag ends, lies
  // inside it.
  text.resize(200, int(std::ceil(text.textHeight())));
  EXPECT_EQ(text.selectedText(), QString());
  QTest::mousePress(&text, Qt::LeftButton, {}, QPoint(1, int(line / 2)));
  QTest::mouseMove(&text, QPoint(199, int(line * 1.5)));
  // This move is built by hand so that it surely names the left button as held. With a line of 18
  // the drag runs from y 9, the middle of the first paragraph, to y 27, the middle of the second;
  // x 199 is past the end of the word, so the selection reaches the end of the text.
  QMouseEvent move(QEvent::MouseMove, QPointF(199, line * 1.5), text.mapToGlobal(QPointF(199, line * 1.5)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&text, &move);
  QTest::mouseRelease(&text, Qt::LeftButton, {}, QPoint(199, int(line * 1.5)));
  EXPECT_EQ(text.selectedText(), QStringLiteral("first\nsecond"));
  text.setText(QStringLiteral("first\nsecond!"));
  EXPECT_EQ(text.selectedText(), QString()) << "a new text drops the selection";
  text.selectAll();
  EXPECT_EQ(text.selectedText(), QStringLiteral("first\nsecond!"));
}

}  // namespace
}  // namespace sorvane
