// The voice bar window offscreen on two fake displays and the manual clock: placement, the size rule (grows at
// once, shrinks after 0.1 s, keeps centre and bottom edge), the anchor rectangle, the pointer poll, the key-hint
// withdrawal, the buttons' closures, the right-click menu and the menu bracket over a covered display; the notice
// balloon's visibility and placement.
#include "src/ui/panels/BalloonView.h"
#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/PillIconButton.h"
#include "src/ui/panels/RecordToggleButton.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::ScreenPoint;
using platform::ScreenRect;
using Kind = AppState::Kind;

// Clicks the middle of the widget, which for the round record button is inside the circle that
// takes clicks.
void click(QWidget& widget, Qt::MouseButton button = Qt::LeftButton) {
  QTest::mouseClick(&widget, button, Qt::NoModifier, widget.rect().center());
}

// Builds the bar on two displays and lets one event loop turn pass, so a test starts with the
// full-size loading bar in place. State changes reach the window on the next turn, which is why
// the tests call nextTurn() before they read its frame.
class VoiceBarWindow : public ::testing::Test {
 protected:
  VoiceBarWindow() {
    QCursor::setPos(1300, 100);   // Qt's pointer away from the bar: no hover unless a test moves it
    // There are two pointers: displays.mouse is what the poll and the choice of display read,
    // while QCursor decides Qt's hover and where the context menu opens. Moving one leaves the
    // other alone.
    displays.mouse = {100, 100};  // on A
    bar.buildPanel();
    bar.panel()->orderFront();
    test::nextTurn();
  }
  // Runs before the members are destroyed, so a menu or balloon that a test left open is closed
  // while the bar and the displays still exist.
  ~VoiceBarWindow() override { QApplication::closeAllWindows(); }

  ScreenRect frame() const { return displays.frameOf(*bar.panel()); }
  VoiceBarState& state() { return bar.barState(); }
  void setIdle() {
    state().setAppState(AppState::of(Kind::idle));
    test::nextTurn();
  }

  // The order of the members matters: the bar is built from the three others it names, so it comes
  // last and is destroyed first.
  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar{displays, scheduler, settings};
};

// Screen rectangles have their origin at the bottom left with y growing upward. On A, x = (1440 -
// 240) / 2 = 600 and y = 20. In the second check the visible frame starts at 25, so y = 25 + 20 =
// 45.
TEST_F(VoiceBarWindow, SitsTwentyAboveTheVisibleBottomCentredOnThePointersDisplay) {
  EXPECT_EQ(frame(), (ScreenRect{600, 20, 240, 32}));
  EXPECT_EQ(voiceBarOrigin({0, 0, 240, 32}, {0, 25, 1440, 875}), (ScreenPoint{600, 45}));
  displays.mouse = {2000, 500};  // on B, seen by the 0.5 s poll
  scheduler.advance(500ms);
  EXPECT_EQ(frame(), (ScreenRect{2280, 100, 240, 32}));
}

TEST_F(VoiceBarWindow, ShrinksToThePillAfterATenthOfASecondAndGrowsAtOnce) {
  setIdle();
  // barFrame() counts y downward from the top of the display, unlike frame(): 900 - 20 - 10 = 870.
  // It already gives the pill's place while the window still waits to shrink.
  EXPECT_EQ(bar.barFrame(), QRect(692, 900 - 20 - 10, 56, 10)) << "the anchor follows the rule at once";
  EXPECT_EQ(frame().size(), (platform::ScreenSize{240, 32}));
  scheduler.advance(99ms);
  EXPECT_EQ(frame().size(), (platform::ScreenSize{240, 32}));
  scheduler.advance(1ms);
  EXPECT_EQ(frame(), (ScreenRect{692, 20, 56, 10})) << "same centre, same bottom edge";
  // Shrinking moves the window's left edge from 600 to 692. The follower must not take that move
  // for a drag by the user.
  EXPECT_FALSE(bar.follower()->userDragged());

  state().setPreparingMicrophone(true);
  test::nextTurn();
  EXPECT_EQ(frame(), (ScreenRect{600, 20, 240, 32})) << "grows on the next turn, no wait";
}

TEST_F(VoiceBarWindow, ABackAndForthWithinATenthLeavesItFull) {
  setIdle();
  scheduler.advance(50ms);
  // The notice makes the bar full again half-way through the shrink delay. The second that follows
  // goes far past the old deadline, so a shrink left pending would show.
  state().setNoticeMessage(QStringLiteral("Hello"));
  test::nextTurn();
  scheduler.advance(1s);
  EXPECT_EQ(frame().size(), (platform::ScreenSize{240, 32}));
}

TEST_F(VoiceBarWindow, ThePointerPollExpandsThePillAndLeavingShrinksItAfterSixTenths) {
  setIdle();
  scheduler.advance(100ms);
  ASSERT_EQ(frame().size(), (platform::ScreenSize{56, 10}));
  // The pill covers x 692 to 748 and y 20 to 30. Only the fake pointer moves, so the hover can
  // come from the poll alone.
  displays.mouse = {720, 25};  // inside the pill
  scheduler.advance(400ms);    // the poll at 0.5 s
  EXPECT_TRUE(state().isPointerOver());
  test::nextTurn();
  EXPECT_EQ(frame().size(), (platform::ScreenSize{240, 32}));
  displays.mouse = {100, 500};
  scheduler.advance(500ms);  // the poll sees it gone; the leave takes 0.5 s
  EXPECT_TRUE(state().isPointerOver());
  // Counted from the start, the poll at 1.0 s sees the pointer gone and the leave ends at 1.5 s.
  // The turn after it starts the 0.1 s shrink delay, so the pill is back at 1.6 s, which is 0.6 s
  // after the poll noticed.
  scheduler.advance(500ms);
  test::nextTurn();
  scheduler.advance(99ms);
  EXPECT_EQ(frame().size(), (platform::ScreenSize{240, 32}));
  scheduler.advance(1ms);
  EXPECT_EQ(frame().size(), (platform::ScreenSize{56, 10}));
}

// showBalloon() is the request itself, not the derived answer. The state alone merely ignores the
// request outside idle; here it is cleared, so a later return to idle does not bring the hint
// back.
TEST_F(VoiceBarWindow, LeavingIdleWithdrawsTheKeyHintForGood) {
  setIdle();
  state().setShowBalloon(true);
  test::nextTurn();
  EXPECT_TRUE(state().showBalloon());
  state().setAppState(AppState::of(Kind::recording));
  test::nextTurn();
  EXPECT_FALSE(state().showBalloon());
  setIdle();
  EXPECT_FALSE(state().showBalloon());
}

TEST_F(VoiceBarWindow, ButtonsRunTheirClosuresAndUnsetOnesDoNothing) {
  setIdle();
  // Preview availability and the hover together put the five buttons on screen, so none of the
  // clicks goes to a hidden one.
  state().setLivePreviewAvailable(true);
  state().setPointerOver(true);
  test::nextTurn();
  VoiceBarView& view = *bar.view();
  for (QAbstractButton* button : {static_cast<QAbstractButton*>(view.recordButton()),
                                  static_cast<QAbstractButton*>(view.livePreviewButton()),
                                  static_cast<QAbstractButton*>(view.microphoneButton()),
                                  static_cast<QAbstractButton*>(view.historyButton()),
                                  static_cast<QAbstractButton*>(view.settingsButton())})
    click(*button);  // nothing set: nothing happens

  QStringList calls;
  bar.onToggleRecording = [&] { calls << "record"; };
  bar.onToggleLivePreview = [&] { calls << "preview"; };
  bar.onToggleHistory = [&] { calls << "history"; };
  bar.onOpenSettings = [&] { calls << "settings"; };
  bar.onBuildMicrophoneMenu = [&] {
    calls << "microphones";
    return new QMenu;
  };
  click(*view.recordButton());
  click(*view.livePreviewButton());
  click(*view.microphoneButton());
  click(*view.historyButton());
  click(*view.settingsButton());
  EXPECT_EQ(calls, (QStringList{"record", "preview", "microphones", "history", "settings"}));
  // The microphone click may have opened the menu built above. It is closed so that it cannot be
  // taken for another test's popup.
  if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
}

TEST_F(VoiceBarWindow, RightClickOpensTheMenuAtThePointer) {
  click(*bar.panel()->content(), Qt::RightButton);  // no menu: nothing
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);

  auto* menu = new QMenu;
  menu->addAction(QStringLiteral("Quit"));
  bar.setContextMenu(menu);
  // The point is on the bar but is not where the click lands, which is the centre at (720, 864).
  // The check below therefore tells the pointer's position from the click's.
  const QPoint pointer(700, 860);
  QCursor::setPos(pointer);
  click(*bar.panel()->content(), Qt::RightButton);
  ASSERT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->pos(), QCursor::pos()) << "its top-left corner at the pointer";
  menu->close();
}

// The covered answer is asked for when a menu opens, so the same menu can be tried both ways.
// popUpMenu returns while the menu is still open; the closing half of the bracket comes from the
// menu's own close.
TEST_F(VoiceBarWindow, MenusOverACoveredDisplayAreBracketed) {
  QStringList calls;
  bool covered = false;
  bar.isScreenCoveredByOtherApp = [&](const QRect&) { return covered; };
  bar.onMenuOverCoveredScreen = [&](bool open) { calls << (open ? "open" : "closed"); };
  QMenu menu;
  menu.addAction(QStringLiteral("One"));
  bar.popUpMenu(menu);
  menu.close();
  EXPECT_TRUE(calls.isEmpty());
  covered = true;
  bar.popUpMenu(menu);
  EXPECT_EQ(calls, QStringList{"open"});
  menu.close();
  EXPECT_EQ(calls, (QStringList{"open", "closed"}));
}

TEST(VoiceBarWithoutCompositing, OnlyTheCapsuleAndTheBalloonsCardAreShown) {
  platform::FakeDisplays displays{{test::displayA()}};
  displays.compositing = false;  // translucent parts would show black
  QCursor::setPos(1300, 100);    // away from the bar: it stays the pill
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar(displays, scheduler, settings, /*allowsDecorativeMotion=*/false);
  bar.buildPanel();
  bar.panel()->orderFront();
  test::nextTurn();
  EXPECT_EQ(bar.panel()->mask().boundingRect(), QRect(0, 0, 240, 32));
  bar.barState().setAppState(AppState::of(Kind::idle));
  test::nextTurn();
  // For the 0.1 s before the window shrinks, the mask has to cut the pill out of the full 240 x 32
  // area. Once the window itself is 56 x 10, the mask starts at its corner again.
  EXPECT_EQ(bar.panel()->mask().boundingRect(), QRect(92, 22, 56, 10)) << "the pill inside the still full window";
  scheduler.advance(100ms);
  EXPECT_EQ(bar.panel()->mask().boundingRect(), QRect(0, 0, 56, 10));

  bar.barState().setNoticeMessage(QStringLiteral("A notice"));
  test::nextTurn();
  OverlayPanel* balloon = bar.balloonWindow()->panel();
  ASSERT_NE(balloon, nullptr);
  auto* view = static_cast<BalloonView*>(balloon->content());
  // A mask covers whole pixels while the card's rectangle may have fractions, so the card is
  // rounded outward before the two are compared.
  EXPECT_EQ(QRectF(balloon->mask().boundingRect()), view->cardRect().toAlignedRect());
  EXPECT_LT(balloon->mask().boundingRect().width(), 380);
  QApplication::closeAllWindows();
}

// --- the balloon ---

TEST(BalloonPlacement, CentredEightAboveTheBarAndEightInsideTheVisibleFrame) {
  const ScreenRect visible{0, 25, 1440, 875};
  // x = 600 + 120 - 380 / 2 = 530 centres the balloon on the bar, and y = 45 + 32 + 8 = 85 puts it
  // above. Far left the same sum gives -70 and is raised to 8; far right it gives 1230 and is
  // lowered to 1052.
  EXPECT_EQ(balloonOrigin({600, 45, 240, 32}, visible), (ScreenPoint{530, 85}));
  EXPECT_EQ(balloonOrigin({0, 45, 240, 32}, visible).x, 8) << "far left";
  EXPECT_EQ(balloonOrigin({1300, 45, 240, 32}, visible).x, 1440 - 380 - 8) << "far right";
  EXPECT_EQ(balloonOrigin({600, 850, 240, 32}, visible).y, 900 - 100 - 8) << "near the top";
  // 300 - 380 - 8 = -88. When both margins cannot be kept, the right one holds and the balloon
  // runs out past the left edge.
  EXPECT_EQ(balloonOrigin({100, 45, 56, 10}, {0, 0, 300, 500}).x, 300 - 380 - 8) << "too narrow: the right wins";
}

TEST_F(VoiceBarWindow, TheBalloonShowsWhileTheStateSaysSoBelowTheBarAndFollowsIt) {
  state().setAppState(AppState::of(Kind::recording));
  test::nextTurn();
  EXPECT_EQ(bar.balloonWindow()->panel(), nullptr) << "built on the first show";
  state().setNoticeMessage(QStringLiteral("Online recognition failed"));
  test::nextTurn();
  OverlayPanel* balloon = bar.balloonWindow()->panel();
  ASSERT_NE(balloon, nullptr);
  EXPECT_TRUE(balloon->isVisible());
  EXPECT_TRUE(balloon->ignoresMouseEvents());
  EXPECT_EQ(displays.frameOf(*balloon), (ScreenRect{530, 60, 380, 100}));
  ASSERT_FALSE(displays.stackings.empty());
  EXPECT_EQ(displays.stackings.back(), std::make_pair(static_cast<QWidget*>(balloon), static_cast<QWidget*>(bar.panel())));

  // The number of stacking calls is remembered to show that a change which leaves the balloon's
  // answer alone does not order the window again.
  const std::size_t orderings = displays.stackings.size();
  state().setPreparingMicrophone(true);  // the balloon's answer stays
  test::nextTurn();
  EXPECT_EQ(displays.stackings.size(), orderings);

  // No turn passes before the check, so the balloon moves along with the bar at once: x = 100 +
  // 120 - 190 = 30 and y = 300 + 32 + 8 = 340.
  displays.setFrameOrigin(*bar.panel(), {100, 300});  // a drag
  EXPECT_EQ(displays.frameOf(*balloon), (ScreenRect{30, 340, 380, 100}));

  // std::nullopt is what removes a notice; an empty string would keep the balloon open.
  state().setNoticeMessage(std::nullopt);
  test::nextTurn();
  EXPECT_FALSE(balloon->isVisible());
}

TEST_F(VoiceBarWindow, TheKeyHintComesBackOnIdleOnlyWhileStillAskedFor) {
  state().setAppState(AppState::of(Kind::recognizing));
  state().setShowBalloon(true);
  test::nextTurn();
  EXPECT_EQ(bar.balloonWindow()->panel(), nullptr);
}

TEST_F(VoiceBarWindow, TheBalloonSaysTheNoticeOrTheKeyHint) {
  KeyBinding push = AppSettings::defaultPushModeKeyBinding();
  // The (×2) suffix is dropped in the hold line but kept in the hands-free line, where Ctrl is
  // also written as its symbol.
  push.displayName = QStringLiteral("Right Ctrl (\u00D72)");
  settings.setPushModeKeyBinding(push);
  setIdle();
  state().setShowBalloon(true);
  test::nextTurn();
  auto* view = static_cast<BalloonView*>(bar.balloonWindow()->panel()->content());
  EXPECT_EQ(view->lines(), (QStringList{"Hold Right Ctrl to talk", "Right \u2303 (\u00D72) for hands-free"}));
  // The lines are read again without a turn, so they come from the current state. The key hint is
  // still asked for, but the notice goes first.
  state().setNoticeMessage(QString());
  EXPECT_EQ(view->lines(), QStringList{QString()}) << "an empty notice is still the notice";
  state().setNoticeMessage(QStringLiteral("<b>engine</b> failed"));
  EXPECT_EQ(view->lines(), QStringList{"<b>engine</b> failed"}) << "plain text";
}

// The word is repeated until the text cannot fit in two lines, which forces the cut. The width
// check includes the last line with its ellipsis, so room for that character must be left. A short
// text stays one line even when five are allowed.
TEST(BalloonView, ALongNoticeWrapsOverTheLinesTheBalloonHoldsThenEndsInAnEllipsis) {
  QFont font;
  font.setPixelSize(12);
  const QString word = QStringLiteral("recognition ");
  const QStringList two = BalloonView::wrap(word.repeated(40), font, BalloonView::maxTextWidth, 2);
  ASSERT_EQ(two.size(), 2);
  EXPECT_TRUE(two[1].endsWith(QChar(0x2026)));
  const QFontMetricsF metrics(font);
  for (const QString& line : two) EXPECT_LE(metrics.horizontalAdvance(line), BalloonView::maxTextWidth);
  EXPECT_EQ(BalloonView::wrap(QStringLiteral("short"), font, BalloonView::maxTextWidth, 5), QStringList{"short"});
}

}  // namespace
}  // namespace sorvane
