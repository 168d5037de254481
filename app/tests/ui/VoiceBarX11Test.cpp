// The voice bar on a private X server (Xvfb, openbox) with the target window: the idle pill 20 px above a dock
// and growing under the pointer; its buttons and right-click menu (at the pointer) while the target window stays
// active; a dragged bar staying put through a dock resize; the notice balloon 8 px above the bar, stacked below
// it, passing clicks, also over a full-screen window; and a click on the bar or through the balloon seen by the
// input monitor's local and global mouse-down monitors, which is what clears a notice.
#include "src/ui/panels/BalloonWindowController.h"
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/PillIconButton.h"
#include "platform/QtScheduler.h"
#include "platform/SyntheticInputGuard.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/QtDisplays.h"
#include "platform/linux/X11InputMonitor.h"

#include "TargetWindowClient.h"
#include "X11OverlayTest.h"
#include "X11WindowTest.h"
#include "XSession.h"

#include <QApplication>
#include <QMenu>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::TargetWindowClient;
using Kind = AppState::Kind;

using namespace x11test;

// Each test gets a fresh bar on the shared server. The pointer, though, belongs to the server and
// outlives a test, so it is parked at both ends: a pointer left where the bar appears would start
// the next test with a grown pill.
class VoiceBarX11Test : public ::testing::Test {
 protected:
  VoiceBarX11Test() { moveTo({700, 300}); }
  ~VoiceBarX11Test() override {
    // A test that fails early can leave its menu open. It is closed here, while the members still
    // exist, so that it cannot take the next test's clicks.
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    moveTo({700, 300});
  }

  // The order matters: the panel must be built before it can be placed or raised, and it is placed
  // before it comes to the front. The native handle is tested before exposure because a widget has
  // none until its window is created.
  void show(Kind kind) {
    bar.buildPanel();
    bar.barState().setAppState(AppState::of(kind));
    bar.follower()->moveToMouseScreen();
    bar.panel()->orderFront();
    ASSERT_TRUE(waitUntil([&] { return bar.panel()->windowHandle() && bar.panel()->windowHandle()->isExposed(); }));
  }
  // These frames count y upwards from the bottom of the screen, while centreOf() and geometry()
  // give Qt's downward pixels, which xdotool takes. Keep the two apart when adding a check.
  platform::ScreenRect frame() const { return displays.frameOf(*bar.panel()); }
  QPoint centreOf(QWidget& widget) const { return widget.mapToGlobal(widget.rect().center()); }

  // The bar takes the displays, scheduler and settings, and the settings take the defaults, so the
  // declaration order has to stay: the bar is built last and destroyed first.
  platform::QtDisplays displays;
  platform::QtScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar{displays, scheduler, settings};
};

TEST_F(VoiceBarX11Test, TheIdlePillSitsTwentyAboveTheDockAndGrowsUnderThePointer) {
  TargetWindowClient dock(*session, targetOptions([](auto& o) { o.dockHeight = 60; }), pump);
  // The dock is another process, so its reserved strip reaches this one some time later. Showing
  // the bar earlier could place it against the old work area.
  ASSERT_TRUE(waitUntil([&] { return displays.displays()[0].visibleFrame.minY() == 60; }));
  show(Kind::idle);
  // The bottom edge is 60 + 20 = 80 and the centre is 692 + 56 / 2 = 720. The grown pill below
  // keeps both: 600 + 240 / 2 = 720, still at y 80.
  ASSERT_TRUE(waitUntil([&] { return frame() == platform::ScreenRect{692, 80, 56, 10}; }))
      << frame().x << "," << frame().y << " " << frame().width << "x" << frame().height;
  moveTo(bar.panel()->geometry().center());
  ASSERT_TRUE(waitUntil([&] { return frame() == platform::ScreenRect{600, 80, 240, 32}; }))
      << "the pill did not grow about its centre and bottom edge";
  moveTo({700, 300});
  EXPECT_TRUE(waitUntil([&] { return frame().width == 56; })) << "it did not shrink after the pointer left";
}

TEST_F(VoiceBarX11Test, ButtonsAndTheMenuAtThePointerLeaveTheTargetActive) {
  TargetWindowClient target(*session, targetOptions([](auto& o) { o.focus = "line"; }), pump);
  const std::string active = activeWindow();
  // Without this, a failed query before and after the click would compare two empty strings and
  // pass.
  ASSERT_FALSE(active.empty());
  int settingsOpened = 0;
  bar.onOpenSettings = [&] { ++settingsOpened; };
  auto* menu = new QMenu;
  menu->addAction(QStringLiteral("Quit"));
  bar.setContextMenu(menu);
  show(Kind::recording);
  // The buttons are aimed at by their place in the wide bar, so the click waits until the bar has
  // its full width.
  ASSERT_TRUE(waitUntil([&] { return frame().width == 240; }));

  clickAt(centreOf(*bar.view()->settingsButton()), 1);
  ASSERT_TRUE(waitUntil([&] { return settingsOpened == 1; })) << "the settings button did not take the click";
  EXPECT_EQ(activeWindow(), active);

  // The point is 40 px left of the centre, so a menu opened at the middle or at a corner of the
  // bar would not pass for one opened at the pointer.
  const QPoint pointer = bar.panel()->geometry().center() + QPoint(-40, 0);
  clickAt(pointer, 3);
  ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); })) << "no menu";
  // The distance is the x and y offsets added together, so a menu one pixel off in both directions
  // still passes.
  EXPECT_LE((menu->geometry().topLeft() - pointer).manhattanLength(), 2)
      << "menu at " << menu->geometry().x() << "," << menu->geometry().y();
  menu->close();
  pump();
  // The target's own report backs up the window manager's answer: it still counts itself active,
  // and neither the left nor the right click reached it.
  EXPECT_TRUE(target.state().value("active").toBool());
  EXPECT_EQ(target.state().value("presses").toInt(), 0);
}

TEST_F(VoiceBarX11Test, ADraggedBarStaysWhereItWasDroppedThroughADockResize) {
  auto dock = std::make_unique<TargetWindowClient>(*session, targetOptions([](auto& o) { o.dockHeight = 40; }), pump);
  ASSERT_TRUE(waitUntil([&] { return displays.displays()[0].visibleFrame.minY() == 40; }));
  show(Kind::recording);
  ASSERT_TRUE(waitUntil([&] { return frame() == platform::ScreenRect{600, 60, 240, 32}; }));
  // Dragged by the body (the still bars in the centre pass the press on to the panel).
  const QPoint grip = bar.panel()->geometry().center();
  // One xdotool command holds the button through two moves of 20 px. Going up lowers Qt's y by 40
  // but raises the frame's y from 60 to 100.
  run("xdotool mousemove " + at(grip) + " mousedown 1 mousemove " + at(grip + QPoint(0, -20)) + " mousemove " +
      at(grip + QPoint(0, -40)) + " mouseup 1");
  ASSERT_TRUE(waitUntil([&] { return frame().y == 100; })) << "not dragged: " << frame().y;
  EXPECT_TRUE(bar.follower()->userDragged());

  // The old dock goes first. Assigning the new one directly would start it while the old one still
  // ran, and both would reserve space for a moment.
  dock.reset();
  dock = std::make_unique<TargetWindowClient>(*session, targetOptions([](auto& o) { o.dockHeight = 80; }), pump);
  ASSERT_TRUE(waitUntil([&] { return displays.displays()[0].visibleFrame.minY() == 80; }));
  pump();
  EXPECT_EQ(frame(), (platform::ScreenRect{600, 100, 240, 32})) << "the bar went back after the dock changed";
}

TEST_F(VoiceBarX11Test, TheBalloonSitsAboveTheBarBelowItInTheStackAndPassesClicksOverAFullScreenWindow) {
  TargetWindowClient target(*session, targetOptions([](auto& o) { o.fullscreen = true; }), pump);
  // The guard is handed to the monitor and declared before it, so it is destroyed after it.
  platform::SyntheticInputGuard guard;
  auto created = platform::X11InputMonitor::create(guard);
  ASSERT_TRUE(created) << created.error().toStdString();
  std::unique_ptr<platform::X11InputMonitor> monitor = std::move(*created);
  int global = 0;
  int local = 0;
  auto globalToken = monitor->addGlobalMonitor(platform::InputMonitor::mouseDown,
                                               [&](const platform::InputEvent&) { ++global; });
  auto localToken = monitor->addLocalMonitor(platform::InputMonitor::mouseDown, [&](const platform::InputEvent&) {
    ++local;
    // Passing the event on leaves the click to the bar; the monitor only watches.
    return platform::InputMonitor::Disposition::passOn;
  });

  show(Kind::recording);
  bar.barState().setNoticeMessage(QStringLiteral("Online recognition failed"));
  // The balloon's panel may not exist until the notice is handled, so the panel, its native handle
  // and its exposure are tested in that order. The reference below is taken only after this has
  // succeeded.
  ASSERT_TRUE(waitUntil([&] {
    OverlayPanel* balloon = bar.balloonWindow()->panel();
    return balloon && balloon->windowHandle() && balloon->windowHandle()->isExposed();
  }));
  OverlayPanel& balloon = *bar.balloonWindow()->panel();
  const platform::ScreenRect barFrame = frame();
  // With y counted upwards, the balloon's lower edge is its minY and the bar's upper edge its
  // maxY, so the gap is the difference of the two.
  ASSERT_TRUE(waitUntil([&] { return displays.frameOf(balloon).minY() == barFrame.maxY() + 8; }))
      << "balloon bottom " << displays.frameOf(balloon).minY() << ", bar top " << barFrame.maxY();
  const std::vector<xcb_window_t> order = stacking();
  // A lower index means lower in the stack. A window that is not a direct child of the root gets
  // order.size(), so a missing balloon fails the comparison below.
  const auto index = [&](QWidget& w) {
    return std::find(order.begin(), order.end(), static_cast<xcb_window_t>(w.winId())) - order.begin();
  };
  EXPECT_LT(index(balloon), index(*bar.panel())) << "the balloon is stacked above the bar";

  clickAt(balloon.geometry().center(), 1);
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("presses").toInt() == 1; }, pump))
      << "the click did not pass through the balloon: " << target.stateText();
  EXPECT_TRUE(waitUntil([&] {
    monitor->processPendingEvents();
    return global == 1;
  })) << "the global monitor did not see the click through the balloon";

  clickAt(centreOf(*bar.view()), 1);
  EXPECT_TRUE(waitUntil([&] { return local == 1; })) << "the local monitor did not see the click on the bar";
  // What the monitor still has pending is taken in first, so that a wrong second global report
  // would be counted before the check.
  monitor->processPendingEvents();
  EXPECT_EQ(global, 1) << "a click on our own window counted twice";
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::x11test::runTests(argc, argv); }
