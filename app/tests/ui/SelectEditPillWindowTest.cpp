// The select-edit pill offscreen on two fake displays and the manual clock: its placement rule as rows, the panel
// shown below the bar while there is a message and re-placed on every write and bar move, and its pictures.
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "src/ui/panels/SelectEditPillController.h"
#include "src/ui/panels/SelectEditPillView.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "Screenshot.h"
#include "UiFixture.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::ScreenPoint;
using platform::ScreenRect;

struct PlacementRow {
  const char* name;
  ScreenRect anchor;
  ScreenRect visible;
  // The lower left corner of the pill, with y growing upwards, in the same coordinates as both
  // rectangles.
  ScreenPoint origin;
};

class PillPlacement : public ::testing::TestWithParam<PlacementRow> {};

TEST_P(PillPlacement, CentresTwelveAboveTheBarAndStaysEightInside) {
  EXPECT_EQ(selectEditPillOrigin(GetParam().anchor, GetParam().visible), GetParam().origin);
}

// The pill is 240x26. "Centred" gives x = 600 + 120 - 120 = 600 and y = 45 + 32 + 12 = 89.
// "FarLeft" would give 28 - 120 = -92 and is held at 8. "NearTheTop" would give 880 + 32 + 12 =
// 924 and is held at 866. In the frame 200 wide the left limit is 8 and the right limit -48; the
// right one wins, so the pill overhangs on the left.
INSTANTIATE_TEST_SUITE_P(
    Rows, PillPlacement,
    ::testing::Values(PlacementRow{"Centred", {600, 45, 240, 32}, {0, 25, 1440, 875}, {600, 89}},
                      PlacementRow{"CompactBar", {692, 45, 56, 10}, {0, 25, 1440, 875}, {600, 67}},
                      PlacementRow{"FarLeft", {0, 45, 56, 10}, {0, 25, 1440, 875}, {8, 67}},
                      PlacementRow{"FarRight", {1400, 45, 40, 10}, {0, 25, 1440, 875}, {1440 - 240 - 8, 67}},
                      PlacementRow{"NearTheTop", {600, 880, 240, 32}, {0, 25, 1440, 875}, {600, 900 - 26 - 8}},
                      PlacementRow{"NarrowFrameTheRightWins", {100, 45, 56, 10}, {0, 0, 200, 500}, {200 - 240 - 8, 67}}),
    [](const ::testing::TestParamInfo<PlacementRow>& info) { return std::string(info.param.name); });

class SelectEditPillWindow : public ::testing::Test {
 protected:
  SelectEditPillWindow() {
    QCursor::setPos(1300, 100);
    displays.mouse = {100, 100};  // on A
    // The bar's panel is built and brought to the front before any message, because the pill takes
    // both its position and its stacking from it.
    bar.buildPanel();
    bar.panel()->orderFront();
    test::nextTurn();
  }
  ~SelectEditPillWindow() override { QApplication::closeAllWindows(); }

  // Computed from the bar's present frame, so it can be called again after the bar has moved. It
  // uses the placement rule itself: the rows above check the numbers, and the window tests check
  // that the rule was applied. The bar has to be on display A, whose visible frame is used.
  ScreenRect expectedFrame() {
    const ScreenRect anchor = displays.fromQt(*bar.barFrame());
    const ScreenPoint origin = selectEditPillOrigin(anchor, test::displayA().visibleFrame);
    return {origin.x, origin.y, 240, 26};
  }

  // The order of the members matters: the bar and the pill are built from the ones above them and,
  // being declared later, are destroyed before them.
  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar{displays, scheduler, settings};
  // The lambda below reads this on each call, so a test can take the window away after the
  // controller is built.
  bool hasAnchorWindow = true;
  // Passed as functions because the bar has no panel yet when the members are built, and because
  // its frame changes later.
  SelectEditPillController pill{[this] { return bar.barFrame(); },
                                [this]() -> QWidget* { return hasAnchorWindow ? bar.panel() : nullptr; }, displays,
                                scheduler};
};

TEST_F(SelectEditPillWindow, ShowsBelowTheBarWhileThereIsAMessageAndIsPlacedAgainOnEveryWrite) {
  // The panel is created only when there is something to show.
  EXPECT_EQ(pill.panel(), nullptr);
  pill.state().show({QStringLiteral("12 characters selected"), false});
  EXPECT_EQ(pill.panel(), nullptr) << "shown on the next turn";
  test::nextTurn();
  OverlayPanel* panel = pill.panel();
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isVisible());
  EXPECT_TRUE(panel->ignoresMouseEvents());
  EXPECT_EQ(displays.frameOf(*panel), expectedFrame());
  ASSERT_FALSE(displays.stackings.empty());
  EXPECT_EQ(displays.stackings.back(), std::make_pair(static_cast<QWidget*>(panel), static_cast<QWidget*>(bar.panel())));

  // Moved away, the same message again puts it back and orders it again.
  displays.setFrameOrigin(*panel, {10, 500});
  // Counted just before the equal message, so the check below demands exactly one more ordering
  // from that write.
  const std::size_t orderings = displays.stackings.size();
  pill.state().show({QStringLiteral("12 characters selected"), false});
  test::nextTurn();
  EXPECT_EQ(displays.frameOf(*panel), expectedFrame());
  EXPECT_EQ(displays.stackings.size(), orderings + 1);

  // The bar moves: the pill follows at once.
  displays.setFrameOrigin(*bar.panel(), {300, 300});
  // No event loop turn comes before this check: following the bar is immediate, whereas a new
  // message takes effect on the next turn.
  EXPECT_EQ(displays.frameOf(*panel), expectedFrame());

  pill.state().dismiss();
  test::nextTurn();
  // The panel is hidden and not destroyed, so the pointer taken earlier is still valid.
  EXPECT_FALSE(panel->isVisible());
}

TEST_F(SelectEditPillWindow, AnErrorHidesItselfAfterThreeSeconds) {
  pill.state().show({QStringLiteral("Select some text first"), true});
  test::nextTurn();
  ASSERT_NE(pill.panel(), nullptr);
  // Two steps are needed each time: the manual clock runs the dismissal, and the turn lets the
  // panel react to the changed message.
  scheduler.advance(2999ms);
  test::nextTurn();
  EXPECT_TRUE(pill.panel()->isVisible());
  scheduler.advance(1ms);
  test::nextTurn();
  EXPECT_FALSE(pill.panel()->isVisible());
}

TEST_F(SelectEditPillWindow, WithoutTheBarWindowItIsBuiltButNotShown) {
  // The bar still reports a frame, so it is the missing window alone that keeps the pill hidden.
  hasAnchorWindow = false;
  pill.state().show({QStringLiteral("Sending…"), false});
  test::nextTurn();
  ASSERT_NE(pill.panel(), nullptr);
  EXPECT_FALSE(pill.panel()->isVisible());
}

TEST(SelectEditPillView, OneLineCutInTheMiddleAsPlainTextAndItsPictures) {
  // Comes before the view is built, since both the shortening of the text and the pictures depend
  // on the font.
  ASSERT_EQ(test::pinFonts(), "");
  platform::ManualScheduler scheduler;
  SelectEditPillState state(scheduler);
  SelectEditPillView view(state);
  view.resize(240, 26);
  EXPECT_EQ(view.shownText(), QString());

  state.show({QStringLiteral("<b>Select</b> some text first"), true});
  // The tags come back as typed, so the message is not read as rich text.
  EXPECT_EQ(view.shownText(), QStringLiteral("<b>Select</b> some text first"));
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("select-edit-pill-error")), "");

  const QString longText = QStringLiteral("The instruction was longer than the pill can hold, so it is cut in the middle");
  state.show({longText, false});
  // The shortened text keeps its beginning and its end, with an ellipsis (U+2026) in between. It
  // is measured in the view's own font, as another font would give a different width.
  const QString shown = view.shownText();
  EXPECT_TRUE(shown.startsWith(QStringLiteral("The instruction")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("middle")));
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_LE(QFontMetricsF(SelectEditPillView::textFont()).horizontalAdvance(shown), 240);
  EXPECT_EQ(test::checkScreenshot(view, QStringLiteral("select-edit-pill-truncated")), "");
}

}  // namespace
}  // namespace sorvane
