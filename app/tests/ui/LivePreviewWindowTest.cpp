// The live preview window offscreen on fake displays and the manual clock: the placement over the bar's anchor
// rectangle with the reported height, the rounding of height reports, attached and detached (a drag over 5 points),
// re-attaching on the next showing, the hide button and a missing bar window.
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/LivePreviewView.h"
#include "src/ui/panels/LivePreviewWindowController.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QApplication>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::ScreenPoint;
using platform::ScreenRect;

// Checks where the preview window goes, first through the placement function alone and then
// through the controller with a real bar window on fake displays. A session's begin or end reaches
// the panel through the state, and the tests run one event-loop turn before they look. Height
// reports come from the view through its closure, get rounded up and resize the panel. The bar has
// two roles: its anchor closure supplies the rectangle to sit above, while moving its window is
// what triggers a new placement. Coordinates are screen points with y growing upward.
TEST(LivePreviewPlacement, GrowsUpwardFromEightAboveTheBarUntilTheTopWins) {
  const ScreenRect visible{0, 25, 1440, 875};
  // Centred on the bar and 380 wide: 600 + 120 - 190 = 530. The bottom edge is 45 + 32 + 8 = 85
  // and does not depend on the height until the top runs out of room.
  EXPECT_EQ(livePreviewOrigin({600, 45, 240, 32}, visible, 80), (ScreenPoint{530, 85}));
  EXPECT_EQ(livePreviewOrigin({600, 45, 240, 32}, visible, 132), (ScreenPoint{530, 85}));
  // From 85 the card would reach 935, past the 892 that leaves 8 below the visible top of 900, so
  // it is pushed down to 42.
  EXPECT_EQ(livePreviewOrigin({600, 45, 240, 32}, visible, 850), (ScreenPoint{530, 900 - 850 - 8})) << "top wins";
  // Centring would give 28 - 190 = -162, so the left margin of 8 takes over; in the next case 1230
  // is cut back to 1052.
  EXPECT_EQ(livePreviewOrigin({0, 45, 56, 10}, visible, 80).x, 8);
  EXPECT_EQ(livePreviewOrigin({1400, 45, 40, 10}, visible, 80).x, 1440 - 380 - 8);
  // 380 points cannot fit into 300. The right-hand limit has the last word, giving -88, so the
  // card hangs over on the left.
  EXPECT_EQ(livePreviewOrigin({100, 45, 56, 10}, {0, 0, 300, 500}, 80).x, 300 - 380 - 8) << "too narrow: right wins";
}

class LivePreviewWindow : public ::testing::Test {
 protected:
  // Qt's cursor and the fake displays' pointer are separate values, so both are set. The bar's
  // panel must be built and on screen before a session begins, because the preview is ordered
  // directly below it.
  LivePreviewWindow() {
    QCursor::setPos(1300, 100);
    displays.mouse = {100, 100};
    bar.buildPanel();
    bar.panel()->orderFront();
    test::nextTurn();
  }
  // This body runs before the members are destroyed, so the windows close while the state, the bar
  // and the displays they refer to still exist.
  ~LivePreviewWindow() override { QApplication::closeAllWindows(); }

  // Shows the preview (a session begins) and returns its panel.
  OverlayPanel* show() {
    state.beginSession(true, true, QStringLiteral("USB Mic"));
    test::nextTurn();
    return window.panel();
  }
  // Read through the displays and not from the widget's geometry, because Qt counts y downward and
  // these expectations count it upward.
  ScreenRect frame() { return displays.frameOf(*window.panel()); }
  // Calls the closure on the view as a layout change would, so a test can choose any height
  // without composing text for it.
  void report(double height) { window.view()->onHeightChange(height); }

  // The visible frame of the edge cases: (0, 25, 1440, 875).
  platform::FakeDisplays displays{{{"A", {0, 0, 1440, 900}, {0, 25, 1440, 875}}, test::displayB()}};
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar{displays, scheduler, settings};
  LivePreviewState state{settings, scheduler, [](EngineKind) { return true; }};
  // Held apart from the bar window's real frame. A test that moves the bar changes this first,
  // since the closure reads it at the time of the placement; it must hold a value, as the closure
  // dereferences it.
  std::optional<ScreenRect> anchor = ScreenRect{600, 45, 240, 32};
  bool hasBarWindow = true;
  // Declared last, so it goes first: its closures read the anchor, the flag and the bar of this
  // fixture.
  LivePreviewWindowController window{state, [this] { return std::optional<QRect>(displays.toQt(*anchor)); },
                                     [this]() -> QWidget* { return hasBarWindow ? bar.panel() : nullptr; }, displays};
};

TEST_F(LivePreviewWindow, SitsEightAboveTheBarBelowItInTheStackAtTheReportedHeight) {
  OverlayPanel* panel = show();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(panel->ignoresMouseEvents());
  EXPECT_EQ(frame().x, 530);
  EXPECT_EQ(frame().y, 85);
  EXPECT_EQ(frame().height, std::ceil(window.view()->cardHeight())) << "the view's own first report";
  ASSERT_FALSE(displays.stackings.empty());
  EXPECT_EQ(displays.stackings.back(), std::make_pair(static_cast<QWidget*>(panel), static_cast<QWidget*>(bar.panel())));

  // 131.2 and 131.6 both round up to 132, so the second report changes nothing. 133.1 gives 134,
  // and the bottom edge stays at 85 while the top rises.
  report(131.2);
  EXPECT_EQ(frame(), (ScreenRect{530, 85, 380, 132}));
  report(131.6);
  EXPECT_EQ(window.contentHeight(), 132) << "under a point after rounding up";
  report(133.1);
  EXPECT_EQ(frame(), (ScreenRect{530, 85, 380, 134}));
  EXPECT_FALSE(window.isDetached()) << "its own placements are no drags";
}

TEST_F(LivePreviewWindow, ADragOverFivePointsDetachesUntilTheNextShowing) {
  show();
  report(100);
  const ScreenRect placed = frame();
  // Three points are within the five a drag must exceed, so the panel remains attached and the
  // next move of the bar takes it along.
  displays.setFrameOrigin(*window.panel(), {placed.x + 3, placed.y});
  EXPECT_FALSE(window.isDetached());
  anchor = ScreenRect{700, 45, 240, 32};
  displays.setFrameOrigin(*bar.panel(), {700, 20});  // the bar moves: the attached panel follows
  // 700 + 120 - 190 = 630, and the earlier shift of 3 is gone. The height above the bar comes from
  // the anchor's 45, not from the window's 20.
  EXPECT_EQ(frame(), (ScreenRect{630, 85, 380, 100}));
  EXPECT_FALSE(window.isDetached()) << "following the bar is no drag";

  displays.setFrameOrigin(*window.panel(), {630, 135});  // 50 up
  EXPECT_TRUE(window.isDetached());
  anchor = ScreenRect{200, 45, 240, 32};
  displays.setFrameOrigin(*bar.panel(), {200, 20});
  EXPECT_EQ(frame(), (ScreenRect{630, 135, 380, 100})) << "stays put";
  report(150);
  EXPECT_EQ(frame(), (ScreenRect{630, 135, 380, 150})) << "grows upward from where it is";

  state.endSession();
  test::nextTurn();
  EXPECT_FALSE(window.panel()->isVisible());
  show();
  EXPECT_FALSE(window.isDetached());
  // Attached again, it is placed from the current anchor: 200 + 120 - 190 = 130. The last reported
  // height of 150 carries over into the new session.
  EXPECT_EQ(frame(), (ScreenRect{130, 85, 380, 150}));
}

TEST_F(LivePreviewWindow, TheHideButtonDismissesAndThePanelGoesOnTheNextTurn) {
  OverlayPanel* panel = show();
  window.view()->hideButton()->click();
  // The state changes within the click, but hiding waits for the event loop, so the panel is still
  // up when the click returns.
  EXPECT_TRUE(state.isDismissedForSession());
  EXPECT_TRUE(panel->isVisible());
  test::nextTurn();
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(LivePreviewWindow, WithoutTheBarWindowItIsBuiltButNotShown) {
  hasBarWindow = false;
  OverlayPanel* panel = show();
  // The panel exists even so; with a null bar there is nothing to order it below, and it stays
  // hidden.
  ASSERT_NE(panel, nullptr);
  EXPECT_FALSE(panel->isVisible());
}

}  // namespace
}  // namespace sorvane
