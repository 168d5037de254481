// Overlay panels and the display seam on a private X server (Xvfb, openbox) with the target window of the desktop
// tests: a click on an overlay never activates it or takes the focus from the window in front, a click-through
// overlay passes the click on, so does the cut-off corner of an overlay without a compositing manager, overlays
// stay above a full-screen window and on every workspace, a dock's strut shrinks the visible frame, compositing is
// an owned manager selection, and centring takes a decorated window's frame into account on its first showing. The
// settings window: one window, re-centred at each show, still shown behind another application's window, resized
// only in height within its limits, and a close from the window manager reported once.
#include "src/ui/panels/CenterOnScreen.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/settings/SettingsWindowController.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/QtDisplays.h"

#include "TargetWindowClient.h"
#include "X11OverlayTest.h"
#include "X11WindowTest.h"
#include "XSession.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::TargetWindowClient;
using testkit::XSession;

using namespace x11test;

// An overlay panel that counts the right clicks on its content.
struct Overlay {
  Overlay(platform::Displays& displays, QPoint at, bool clickThrough, double outlineRadius = 0)
      : panel(displays, {.size = QSize(240, 32), .ignoresMouseEvents = clickThrough}) {
    panel.setOutlineRadius(outlineRadius);
    auto* view = new OverlayPanel::RightClickView;
    view->setAutoFillBackground(true);
    view->onRightClick = [this] { ++rightClicks; };
    panel.setContent(view);
    panel.move(at);
    panel.orderFront();
    EXPECT_TRUE(waitUntil([this] { return panel.windowHandle() && panel.windowHandle()->isExposed(); }));
  }
  QPoint centre() const { return panel.geometry().center(); }

  OverlayPanel panel;
  int rightClicks = 0;
};

class OverlayX11Test : public ::testing::Test {
 protected:
  platform::QtDisplays displays;
};

TEST_F(OverlayX11Test, AClickOnAnOverlayLeavesTheWindowInFrontActive) {
  TargetWindowClient target(*session, targetOptions([](auto& o) { o.focus = "line"; }), pump);
  const std::string active = activeWindow();
  ASSERT_FALSE(active.empty());
  Overlay overlay(displays, QPoint(100, 100), false);

  clickAt(overlay.centre(), 3);
  ASSERT_TRUE(waitUntil([&] { return overlay.rightClicks == 1; })) << "the overlay did not get the click";
  clickAt(overlay.centre(), 1);
  pump();
  EXPECT_EQ(activeWindow(), active) << "the click changed _NET_ACTIVE_WINDOW";
  EXPECT_FALSE(overlay.panel.isActiveWindow());
  EXPECT_TRUE(target.state().value("active").toBool());
  EXPECT_EQ(target.state().value("presses").toInt(), 0);
}

TEST_F(OverlayX11Test, OverAFullScreenWindowAndOnEveryWorkspace) {
  TargetWindowClient target(*session, targetOptions([](auto& o) { o.fullscreen = true; }), pump);
  const std::string active = activeWindow();
  ASSERT_FALSE(displays.isCompositing());
  Overlay clickable(displays, QPoint(200, 200), false, 12);  // without compositing: cut to the rounded card
  Overlay clickThrough(displays, QPoint(600, 400), true);

  clickAt(clickThrough.centre(), 1);
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("presses").toInt() == 1; }, pump))
      << "the click did not pass through to the full-screen window: " << target.stateText();
  EXPECT_EQ(clickThrough.rightClicks, 0);

  clickAt(clickable.panel.geometry().topLeft() + QPoint(1, 1), 1);  // outside the rounded corner
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("presses").toInt() == 2; }, pump))
      << "the cut-off corner still took the click: " << target.stateText();

  clickAt(clickable.centre(), 3);
  ASSERT_TRUE(waitUntil([&] { return clickable.rightClicks == 1; })) << "the full-screen window covered the overlay";
  EXPECT_EQ(target.state().value("presses").toInt(), 2);
  EXPECT_EQ(activeWindow(), active);

  run("xdotool set_desktop 1");
  ASSERT_TRUE(waitUntil([] { return run("xdotool get_desktop") == "1"; }));
  clickAt(clickable.centre(), 3);
  EXPECT_TRUE(waitUntil([&] { return clickable.rightClicks == 2; })) << "the overlay is not on the other workspace";
  run("xdotool set_desktop 0");
  EXPECT_TRUE(waitUntil([] { return run("xdotool get_desktop") == "0"; }));
}

TEST_F(OverlayX11Test, ADocksStrutShrinksTheVisibleFrame) {
  ASSERT_EQ(displays.displays().size(), 1u);
  const platform::ScreenRect frame = displays.displays()[0].frame;
  EXPECT_EQ(displays.displays()[0].visibleFrame, frame);
  QSignalSpy changed(&displays, &platform::Displays::changed);
  {
    TargetWindowClient dock(*session, targetOptions([](auto& o) { o.dockHeight = 60; }), pump);
    const platform::ScreenRect expected{frame.x, frame.y + 60, frame.width, frame.height - 60};
    EXPECT_TRUE(waitUntil([&] { return displays.displays()[0].visibleFrame == expected; }))
        << "visible frame stayed " << displays.displays()[0].visibleFrame.minY();
    EXPECT_GE(changed.count(), 1);
  }
  EXPECT_TRUE(waitUntil([&] { return displays.displays()[0].visibleFrame == frame; }));
}

TEST_F(OverlayX11Test, CompositingIsAnOwnedManagerSelection) {
  EXPECT_FALSE(displays.isCompositing()) << "openbox composites nothing";
  // A compositing manager of our own making: another client that owns _NET_WM_CM_S0 while it is connected.
  xcb_connection_t* manager = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(manager));
  const char name[] = "_NET_WM_CM_S0";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(manager, xcb_intern_atom(manager, 0, sizeof name - 1, name), nullptr);
  ASSERT_NE(atom, nullptr);
  const xcb_window_t owner = xcb_generate_id(manager);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(manager)).data;
  xcb_create_window(manager, XCB_COPY_FROM_PARENT, owner, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_set_selection_owner(manager, owner, atom->atom, XCB_CURRENT_TIME);
  std::free(atom);
  std::free(xcb_get_input_focus_reply(manager, xcb_get_input_focus(manager), nullptr));  // a round trip
  EXPECT_TRUE(displays.isCompositing());
  xcb_disconnect(manager);
  EXPECT_TRUE(waitUntil([&] { return !displays.isCompositing(); }));
}

TEST_F(OverlayX11Test, CentresADecoratedWindowsFrameOnItsFirstShowing) {
  run("xdotool mousemove 700 400");
  ASSERT_TRUE(waitUntil([&] { return displays.mouseLocation().x == 700; }));
  QWidget window;
  window.setWindowTitle(QStringLiteral("Centred"));
  window.resize(400, 300);
  centerOnScreen(&window, displays);
  window.show();
  const platform::ScreenRect visible = displays.displays()[0].visibleFrame;
  const auto centred = [&] {
    const platform::ScreenRect frame = displays.frameOf(window);
    return frame.height > 300 && std::abs(frame.midX() - visible.midX()) <= 1 &&
           std::abs(frame.midY() - visible.midY()) <= 1;
  };
  EXPECT_TRUE(waitUntil(centred)) << "frame " << window.frameGeometry().x() << "," << window.frameGeometry().y()
                                  << " " << window.frameGeometry().width() << "x" << window.frameGeometry().height();
}

// Asks the window manager's way to close `window`: WM_DELETE_WINDOW in a WM_PROTOCOLS client message.
void requestClose(QWidget& window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ASSERT_FALSE(xcb_connection_has_error(c));
  const auto atom = [c](const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  };
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = xcb_window_t(window.winId());
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(c, 0, event.window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  xcb_flush(c);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
}

TEST_F(OverlayX11Test, SettingsWindowShowsOnceStaysBehindOthersResizesInHeightAndReportsItsClose) {
  platform::MemoryUserDefaults defaults;
  QTemporaryDir folder;
  UsageDashboardService dashboard(folder.filePath(QStringLiteral("usage-stats.json")));
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
  SettingsWindowController controller(SettingsServices{
      defaults, dashboard, displays, [] { return std::optional<QString>(); },
      delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}});
  int closes = 0;
  controller.onClose = [&] { ++closes; };
  const platform::ScreenRect visible = displays.displays()[0].visibleFrame;
  const auto centred = [&] {
    const platform::ScreenRect frame = displays.frameOf(*controller.window());
    return std::abs(frame.midX() - visible.midX()) <= 1 && std::abs(frame.midY() - visible.midY()) <= 1;
  };

  controller.show();
  QWidget* window = controller.window();
  ASSERT_TRUE(waitUntil([&] { return window->isVisible() && centred(); }));
  window->move(10, 10);
  ASSERT_TRUE(waitUntil([&] { return !centred(); }));
  controller.show();
  EXPECT_EQ(controller.window(), window);
  EXPECT_TRUE(waitUntil(centred)) << "a second show re-centres";

  const std::string id = std::to_string(window->winId());
  // The user's resize is asked again while the window has not taken it: the re-centring move above may still be
  // on its way to the window manager, and a configure request of ours that arrives after the resize carries the
  // old size back.
  const auto resizeTo = [&](const char* size, int expectedHeight) {
    for (int attempt = 0; attempt < 10; ++attempt) {
      run("xdotool windowsize " + id + " " + size);
      if (waitUntil([&] { return window->height() == expectedHeight; }, std::chrono::seconds(1))) return true;
    }
    return false;
  };
  EXPECT_TRUE(resizeTo("900 900", 700)) << window->width() << "x" << window->height();
  EXPECT_EQ(window->width(), 720);
  EXPECT_TRUE(resizeTo("500 300", 520)) << window->width() << "x" << window->height();
  EXPECT_EQ(window->width(), 720);

  {
    TargetWindowClient target(*session, targetOptions([](auto& o) { o.focus = "line"; }), pump);
    ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("active").toBool(); }, pump));
    pump();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(run("xwininfo -id " + id).find("IsViewable"), std::string::npos) << "hidden behind another window";
  }

  requestClose(*window);
  ASSERT_TRUE(waitUntil([&] { return closes == 1; }));
  EXPECT_FALSE(window->isVisible());
  pump();
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::x11test::runTests(argc, argv); }
