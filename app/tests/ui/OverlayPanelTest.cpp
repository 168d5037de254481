// The overlay panel (window kind, right clicks, no zoom, dragging, outline without compositing, ordering), the
// anchor follower and centring on the pointer's display.
#include "src/ui/panels/CenterOnScreen.h"
#include "src/ui/panels/OverlayAnchorFollower.h"
#include "src/ui/panels/OverlayPanel.h"

#include "UiFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::ScreenPoint;
using platform::ScreenRect;

// Exercises the overlay panel, the follower that watches an anchor window, and the centring of a
// window, all on fake displays that stand in for screens, pointer and compositing and record the
// stacking requests. Mouse events are built by hand and sent straight to a widget, so their effect
// can be checked as soon as the call returns. Window-state and display changes are different: they
// take effect on a later event-loop turn, which the tests run before looking.
void press(QWidget& widget, Qt::MouseButton button, QPoint local) {
  QMouseEvent event(QEvent::MouseButtonPress, local, widget.mapToGlobal(local), button, button, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}

class OverlayPanelTest : public ::testing::Test {
 protected:
  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
};

TEST_F(OverlayPanelTest, IsAFloatingWindowThatNeverTakesTheFocus) {
  OverlayPanel panel(displays, {.size = QSize(380, 100), .ignoresMouseEvents = true});
  const Qt::WindowFlags flags = panel.windowFlags();
  // Qt::Tool is made of several bits and testFlag wants all of them, so an ordinary window type
  // would not pass.
  for (Qt::WindowType flag : {Qt::Tool, Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint,
                              Qt::X11BypassWindowManagerHint, Qt::WindowDoesNotAcceptFocus,
                              Qt::WindowTransparentForInput})
    EXPECT_TRUE(flags.testFlag(flag)) << flag;
  EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(panel.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_EQ(panel.size(), QSize(380, 100));

  OverlayPanel clickable(displays, {.size = QSize(240, 26)});
  EXPECT_FALSE(clickable.windowFlags().testFlag(Qt::WindowTransparentForInput));
  auto* content = new QWidget;
  // The button sits two levels below the panel, so taking away the focus has to reach every
  // descendant and not just the direct children.
  auto* button = new QPushButton(QStringLiteral("Stop"), new QWidget(content));
  clickable.setContent(content);
  clickable.show();
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
}

TEST_F(OverlayPanelTest, ChromeColours) {
  EXPECT_EQ(OverlayPanel::fillColor(), QColor::fromRgbF(0, 0, 0, 0.875f));
  EXPECT_EQ(OverlayPanel::borderColor(), QColor::fromRgbF(1, 1, 1, 0.28f));
}

TEST_F(OverlayPanelTest, RightClickReachesOnlyTheClosure) {
  OverlayPanel panel(displays, {.size = QSize(240, 32), .movableByBackground = true});
  auto* view = new OverlayPanel::RightClickView;
  panel.setContent(view);
  panel.show();
  // The panel can be dragged by its background, so a press that leaked through to it could move
  // it; the position is compared at the end.
  const QPoint before = panel.pos();

  press(*view, Qt::RightButton, QPoint(10, 10));  // without a closure: nothing at all
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // The context-menu request is an event separate from the press. Qt hands an unaccepted one on to
  // the parent widget, so the view must accept it even while no closure is set.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(10, 10), view->mapToGlobal(QPoint(10, 10)));
  QApplication::sendEvent(view, &menu);
  EXPECT_TRUE(menu.isAccepted()) << "the context-menu request went on to the panel";

  int clicks = 0;
  view->onRightClick = [&] { ++clicks; };
  press(*view, Qt::RightButton, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  // The count stays at 1: a left press does not run the right-click closure.
  press(*view, Qt::LeftButton, QPoint(10, 10));
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(panel.pos(), before);
}

TEST_F(OverlayPanelTest, DraggedByItsBackgroundWhenMovable) {
  for (bool movable : {true, false}) {
    OverlayPanel panel(displays, {.size = QSize(240, 32), .movableByBackground = movable});
    panel.setContent(new OverlayPanel::RightClickView);  // left presses on the content go on to the panel
    panel.move(100, 100);
    panel.show();
    QWidget* content = panel.content();
    press(*content, Qt::LeftButton, QPoint(5, 5));
    // The local point stays at (5, 5), as it does when a window keeps up with the pointer, so the
    // distance has to come from the global points. The press was at (105, 105) and the move is at
    // (145, 125), which shifts the panel by (40, 20) to (140, 120).
    QMouseEvent drag(QEvent::MouseMove, QPointF(5, 5), QPointF(145, 125), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(content, &drag);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(145, 125), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(content, &release);
    EXPECT_EQ(panel.pos(), movable ? QPoint(140, 120) : QPoint(100, 100)) << "movable " << movable;
  }
}

TEST_F(OverlayPanelTest, ZoomLeavesTheFrameAsItWas) {
  OverlayPanel panel(displays, {.size = QSize(240, 32)});
  panel.move(300, 400);
  panel.show();
  test::nextTurn();
  const QRect before = panel.geometry();
  // Both states are refused in the same way: after a turn the geometry is the old one and the
  // state is back to none, so nothing is left to restore later.
  for (Qt::WindowState state : {Qt::WindowMaximized, Qt::WindowFullScreen}) {
    panel.setWindowState(state);
    test::nextTurn();
    EXPECT_EQ(panel.geometry(), before) << state;
    EXPECT_EQ(panel.windowState(), Qt::WindowNoState) << state;
  }
}

TEST_F(OverlayPanelTest, CutToItsOutlineOnlyWithoutACompositingManager) {
  OverlayPanel panel(displays, {.size = QSize(380, 100)});
  panel.setOutlineRadius(12);
  EXPECT_TRUE(panel.mask().isEmpty()) << "a compositing manager blends the corners";

  // Switched off before the second panel is made, so that one has to cut its own corners with a
  // mask.
  displays.compositing = false;
  OverlayPanel bare(displays, {.size = QSize(380, 100)});
  bare.setOutlineRadius(12);
  // With a radius of 12 the corner pixel lies outside the arc, while the middle of the top edge,
  // at (190, 0), belongs to the outline.
  EXPECT_FALSE(bare.mask().contains(QPoint(0, 0)));
  EXPECT_TRUE(bare.mask().contains(QPoint(190, 50)));
  EXPECT_TRUE(bare.mask().contains(QPoint(190, 0)));
  // Qt holds back the resize event of a hidden widget until it is shown, so the panel is shown
  // before its size changes.
  bare.show();
  bare.resize(200, 60);
  // The mask must be made anew for 200 by 60. In the old one of 380 by 100 the point (199, 59) was
  // well inside; now it is the bottom right corner.
  EXPECT_FALSE(bare.mask().contains(QPoint(199, 59)));
  EXPECT_TRUE(bare.mask().contains(QPoint(100, 59)));
}

TEST_F(OverlayPanelTest, OrderedDirectlyBelowItsAnchor) {
  OverlayPanel bar(displays, {.size = QSize(240, 32)});
  OverlayPanel balloon(displays, {.size = QSize(380, 100), .ignoresMouseEvents = true});
  bar.orderFront();
  balloon.orderBelow(bar);
  EXPECT_TRUE(balloon.isVisible());
  // Bringing the bar to the front records no stacking, so the one entry comes from orderBelow: the
  // lower window first, its anchor second. The same call also shows the balloon.
  ASSERT_EQ(displays.stackings.size(), 1u);
  EXPECT_EQ(displays.stackings[0], std::make_pair(static_cast<QWidget*>(&balloon), static_cast<QWidget*>(&bar)));
}

// --- anchor follower ----------------------------------------------------------------------------------------------

TEST_F(OverlayPanelTest, AnchorFollowerRunsOnceForEveryMoveOrResizeAndLaterForDisplayChanges) {
  OverlayPanel bar(displays, {.size = QSize(240, 32)});
  bar.show();
  // The events of the first showing are let through before the follower exists, so they cannot be
  // counted as changes.
  test::nextTurn();
  int changes = 0;
  // Held by pointer so that it can be released in the middle of the test.
  auto follower = std::make_unique<OverlayAnchorFollower>(&bar, displays, [&] { ++changes; });

  bar.move(bar.pos() + QPoint(10, 0));
  EXPECT_EQ(changes, 1) << "a move runs it at once";
  bar.resize(56, 10);
  EXPECT_EQ(changes, 2) << "a resize runs it at once";
  // The call is put off for display changes, so the count is still 2 until the turn has run.
  displays.setDisplays({test::displayA()});
  EXPECT_EQ(changes, 2) << "a display change runs it on a later turn";
  test::nextTurn();
  EXPECT_EQ(changes, 3);

  follower.reset();
  bar.move(bar.pos() + QPoint(10, 0));
  displays.setDisplays({test::displayA(), test::displayB()});
  test::nextTurn();
  EXPECT_EQ(changes, 3) << "releasing the follower ends both subscriptions";
}

TEST_F(OverlayPanelTest, AnchorFollowerWithoutAnAnchorReportsDisplayChangesOnly) {
  int changes = 0;
  // A null anchor is allowed; the subscription to the displays works without it.
  OverlayAnchorFollower follower(nullptr, displays, [&] { ++changes; });
  // Two changes before the turn runs end up in a single call, so the closure sees the displays as
  // they are after the last one.
  displays.setDisplays({test::displayA()});
  displays.setDisplays({test::displayA(), test::displayB()});
  EXPECT_EQ(changes, 0);
  test::nextTurn();
  EXPECT_EQ(changes, 1) << "changes seen in one turn are one change";
}

// --- centring ------------------------------------------------------------------------------------------------------

struct CenterRow {
  const char* name;
  std::vector<platform::Display> displays;
  ScreenPoint pointer;
  QSize size;
  std::optional<ScreenPoint> origin;  // none: the window stays where it was
};
// gtest finds this by argument lookup and prints the row's name in a failure instead of its raw
// bytes.
void PrintTo(const CenterRow& row, std::ostream* os) { *os << row.name; }

class CenterOnScreenTest : public ::testing::TestWithParam<CenterRow> {};

TEST_P(CenterOnScreenTest, CentresTheFrameOnTheVisibleFrame) {
  const CenterRow& row = GetParam();
  platform::FakeDisplays displays({test::displayA(), test::displayB()});
  displays.setDisplays(row.displays);
  displays.mouse = row.pointer;
  // Frameless, so the frame and the window's size are the same and the expected origins need no
  // allowance for a decoration.
  QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  window.resize(row.size);
  // A starting point that is none of the expected origins, so a window left alone can be told from
  // one that was moved.
  window.move(7, 9);
  const ScreenPoint before = displays.frameOf(window).origin();
  centerOnScreen(&window, displays);
  EXPECT_EQ(displays.frameOf(window).origin(), row.origin.value_or(before));
  EXPECT_EQ(window.size(), row.size);
}

// The order counts: a pointer on a shared edge goes to the next display that contains it, and one
// on no display falls back to the first.
const std::vector<platform::Display> kTwo = {test::displayA(), test::displayB()};

// The visible frame of A has its middle at (720, 437.5). A window of 640 by 481 thus starts at 720
// - 320 = 400 and 437.5 - 240.5 = 197; the odd height makes the result whole. One of 1600 by 1001
// starts at -80 and -63, since an oversized window is centred as well and not pushed back inside.
INSTANTIATE_TEST_SUITE_P(
    Rows, CenterOnScreenTest,
    ::testing::Values(CenterRow{"OnFirst", kTwo, {100, 100}, {640, 481}, ScreenPoint{400, 197}},
                      CenterRow{"OnSecond", kTwo, {2000, 500}, {640, 480}, ScreenPoint{2080, 340}},
                      // A's right edge is not A's: the next display in order has it.
                      CenterRow{"RightEdgeOfFirstGoesToSecond", kTwo, {1440, 300}, {640, 480}, ScreenPoint{2080, 340}},
                      // A's top edge belongs to no display: the first display.
                      CenterRow{"TopEdgeGoesToFirst", kTwo, {100, 900}, {640, 481}, ScreenPoint{400, 197}},
                      CenterRow{"LargerThanVisibleOverhangs", kTwo, {100, 100}, {1600, 1001}, ScreenPoint{-80, -63}},
                      CenterRow{"NoDisplayLeavesItAlone", {}, {100, 100}, {640, 480}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CenterOnScreen, AWindowNotYetShownIsCentredAgainWhenMapped) {
  platform::FakeDisplays displays({test::displayA(), test::displayB()});
  displays.mouse = {100, 100};
  QWidget window;  // decorated: the offscreen platform adds its frame margins once the window exists
  window.resize(640, 480);
  // At this point the frame has no margins yet, so a single centring would be off by the
  // decoration once the window is mapped. The checks below use the whole frame, which holds if the
  // centring is repeated after the window appears.
  centerOnScreen(&window, displays);
  window.show();
  test::nextTurn();
  const ScreenRect frame = displays.frameOf(window);
  EXPECT_NEAR(frame.midX(), 720, 0.5);  // within the rounding to whole pixels
  EXPECT_NEAR(frame.midY(), 437.5, 0.5);
  EXPECT_GT(frame.width, 640) << "the frame includes the decoration";
}

}  // namespace
}  // namespace sorvane
