// The select-edit pill, the live preview and the history panel on a private X server (Xvfb, openbox, xdotool, the
// target window): none takes the focus from the window in front; the pill and the preview sit just above the bar and
// below it in the stack, and a click on the pill reaches the window beneath; the history panel's copy reaches
// CLIPBOARD and its record menu deletes; its edges resize it within its limits, and collapse and expand bring back a dragged height. Each shown
// window, grabbed once from the X server, holds painted content.
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/FloatingWindowController.h"
#include "src/ui/panels/HistoryBodyView.h"
#include "src/ui/panels/HistoryHeaderView.h"
#include "src/ui/panels/HistoryPanel.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/panels/LivePreviewWindowController.h"
#include "src/ui/panels/OverlayPanel.h"
#include "src/ui/panels/SelectEditPillController.h"
#include "src/ui/panels/SymbolButton.h"
#include "platform/QtScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/QtDisplays.h"

#include "TargetWindowClient.h"
#include "X11OverlayTest.h"
#include "X11WindowTest.h"
#include "XSession.h"

#include <QGuiApplication>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using testkit::TargetWindowClient;
using Kind = AppState::Kind;

using namespace x11test;

// Presses at `from`, moves to `to` and releases there.
void dragFrom(QPoint from, QPoint to) {
  // The stop halfway gives the window a motion with the button held before the one that ends the
  // drag: from (200, 400) to (200, 300) the pointer passes (200, 350).
  run("xdotool mousemove " + at(from) + " mousedown 1 mousemove " + at((from + to) / 2) + " mousemove " + at(to) +
      " mouseup 1");
}
QPoint centreOf(QWidget& widget) { return widget.mapToGlobal(widget.rect().center()); }

// The tests of `window` and its handle come first because a widget has no QWindow until its native
// window is created. Exposure is a stricter condition than isVisible(), which is already true once
// show() returns, possibly before the server has mapped anything to click on or grab.
bool exposed(QWidget* window) { return window && window->windowHandle() && window->windowHandle()->isExposed(); }

// The number of distinct colours in the window as the X server holds it, up to `enough`.
int paintedColours(QWidget& window, int enough = 6) {
  // The pixels come from the server and not from a fresh rendering of the widget, so a window that
  // was mapped but not painted is noticed: a single flat colour yields 1. A failed grab gives a
  // null image of height 0, the loops do not run and the result is 0.
  const QImage image = QGuiApplication::primaryScreen()->grabWindow(window.winId()).toImage();
  QSet<QRgb> seen;
  for (int y = 0; y < image.height() && seen.size() < enough; ++y)
    for (int x = 0; x < image.width() && seen.size() < enough; ++x) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

// The pointer is parked at (100, 100) before each test body, so a test does not depend on where an
// earlier one left it.
class PanelsX11Test : public ::testing::Test {
 protected:
  PanelsX11Test() { moveTo({100, 100}); }

  // The panel is built before anything is asked of it, and placed before it is ordered front.
  // ASSERT_TRUE here leaves only this helper: the test is marked as failed, but its body carries
  // on after the call.
  void showBar() {
    bar.buildPanel();
    bar.barState().setAppState(AppState::of(Kind::recording));
    bar.follower()->moveToMouseScreen();
    bar.panel()->orderFront();
    ASSERT_TRUE(waitUntil([&] { return exposed(bar.panel()); }));
  }

  // The order of declaration matters: `settings` is built on `defaults`, and `bar` on the three
  // others, so it has to be created last and destroyed first.
  platform::QtDisplays displays;
  platform::QtScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  FloatingWindowController bar{displays, scheduler, settings};
};

TEST_F(PanelsX11Test, PillAndPreviewSitAboveTheBarUnfocusedAndAClickOnThePillReachesTheWindowBeneath) {
  // A full-screen target lies under every point of the screen, so a click that an overlay does not
  // take is counted in its "presses".
  TargetWindowClient target(*session, targetOptions([](auto& o) {
                              o.focus = "line";
                              o.fullscreen = true;
                            }),
                            pump);
  const std::string active = activeWindow();
  ASSERT_FALSE(active.empty());
  showBar();
  const auto anchorRect = [&] { return bar.barFrame(); };
  const auto anchorWindow = [&]() -> QWidget* { return bar.panel(); };
  LivePreviewState previewState{settings, scheduler, [](EngineKind) { return true; }};
  LivePreviewWindowController preview(previewState, anchorRect, anchorWindow, displays);
  SelectEditPillController pill(anchorRect, anchorWindow, displays, scheduler);

  // The pill alone first: the preview would be the window beneath it.
  pill.state().show({QStringLiteral("12 characters selected"), false});
  ASSERT_TRUE(waitUntil([&] { return exposed(pill.panel()); }));
  clickAt(pill.panel()->geometry().center());
  ASSERT_TRUE(target.waitFor([](const QJsonObject& s) { return s.value("presses").toInt() == 1; }, pump))
      << "the click did not pass through the pill: " << target.stateText();

  previewState.beginSession(true, true, QStringLiteral("USB Microphone"));
  previewState.updatePartial(QStringLiteral("the quick brown fox"));
  pill.state().show({QStringLiteral("12 characters selected"), false});
  ASSERT_TRUE(waitUntil([&] { return exposed(preview.panel()); }));
  // barFrame() is in Qt's coordinates, while frameOf() has y growing upwards, so minY() is a
  // bottom edge and maxY() a top edge. With the bar's top at 60, the preview has to start at 68
  // and the pill at 72.
  const platform::ScreenRect anchor = displays.fromQt(*bar.barFrame());
  EXPECT_TRUE(waitUntil([&] { return displays.frameOf(*preview.panel()).minY() == anchor.maxY() + 8; }))
      << "preview bottom " << displays.frameOf(*preview.panel()).minY() << ", bar top " << anchor.maxY();
  EXPECT_EQ(displays.frameOf(*pill.panel()).minY(), anchor.maxY() + 12);
  const std::vector<xcb_window_t> order = stacking();
  // A lower index means lower in the stack. A window that is not in the list gets order.size(), so
  // a missing preview or pill fails the comparisons below.
  const auto index = [&](QWidget& w) {
    return std::find(order.begin(), order.end(), static_cast<xcb_window_t>(w.winId())) - order.begin();
  };
  EXPECT_LT(index(*preview.panel()), index(*bar.panel()));
  EXPECT_LT(index(*pill.panel()), index(*bar.panel()));
  EXPECT_EQ(activeWindow(), active) << "showing the panels changed _NET_ACTIVE_WINDOW";
  for (QWidget* window : {static_cast<QWidget*>(bar.panel()), static_cast<QWidget*>(preview.panel()),
                          static_cast<QWidget*>(pill.panel())})
    EXPECT_GE(paintedColours(*window), 6) << window->objectName().toStdString() << " holds no painted content";

  // On the preview, beside the pill: the preview takes it, the window in front stays active.
  const QRect previewFrame = preview.panel()->geometry();
  // The point is near the left edge because the pill's bottom is only 4 above the preview's: a
  // click in the middle could hit the pill, which passes it on.
  clickAt(QPoint(previewFrame.left() + 20, previewFrame.center().y()));
  // A change that must not happen cannot be waited for, so pending events are handled first, to
  // let a wrong activation show itself.
  pump();
  EXPECT_EQ(activeWindow(), active) << "the click on the preview changed _NET_ACTIVE_WINDOW";
  EXPECT_FALSE(preview.panel()->isActiveWindow());
  EXPECT_FALSE(pill.panel()->isActiveWindow());
  EXPECT_TRUE(target.state().value("active").toBool());
  // Still the one press that came through the pill, so the click on the preview stopped there.
  EXPECT_EQ(target.state().value("presses").toInt(), 1);
}

class HistoryX11Test : public PanelsX11Test {
 protected:
  // The tests rely on this order: rows()[0] is the record of today whose text is copied, rows()[1]
  // the one from yesterday that is deleted.
  HistoryX11Test() {
    history.state().setRecords({{QUuid::createUuid(), QStringLiteral("Copied from the history panel"),
                                 QDateTime::currentDateTime()},
                                {QUuid::createUuid(), QStringLiteral("An older transcript"),
                                 QDateTime::currentDateTime().addDays(-1)}});
  }
  // The body runs before `history` is destroyed, so the pointer has left the panel's area while
  // the panel still exists.
  ~HistoryX11Test() override { moveTo({100, 100}); }

  // EXPECT_TRUE is used because gtest's fatal assertions compile only in functions that return
  // void.
  HistoryPanel& showHistory() {
    history.show();
    EXPECT_TRUE(waitUntil([&] { return exposed(history.panel()); }));
    return *history.panel();
  }
  QSize size() const { return history.panel()->size(); }

  HistoryWindowController history{settings, displays, scheduler, Clock::system()};
};

TEST_F(HistoryX11Test, CopyAndDeleteWorkWhileTheWindowInFrontStaysActive) {
  TargetWindowClient target(*session, targetOptions([](auto& o) { o.focus = "line"; }), pump);
  const std::string active = activeWindow();
  ASSERT_FALSE(active.empty());
  platform::QtClipboard clipboard;
  // The controller only hands over the text; this handler is what puts it on the clipboard, as the
  // application would have to.
  history.onCopy = [&](const QString& text) { clipboard.setText(text); };
  HistoryPanel& panel = showHistory();
  EXPECT_EQ(activeWindow(), active) << "showing the panel changed _NET_ACTIVE_WINDOW";
  EXPECT_GE(paintedColours(panel), 6) << "the shown panel holds no painted content";

  clickAt(centreOf(*history.body()->rows()[0].copy));
  ASSERT_TRUE(waitUntil([&] { return history.body()->copiedRecordId().has_value(); }));
  // xclip asks this process for the text: its event loop must keep turning meanwhile.
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  // Waiting through waitUntil instead of QProcess's own blocking wait lets this process answer the
  // request for the selection. An xclip that could not be started also counts as not running, but
  // its output is then empty and the comparison fails.
  ASSERT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_EQ(xclip.readAllStandardOutput(), QByteArray("Copied from the history panel"));
  EXPECT_EQ(activeWindow(), active) << "the click on the panel changed _NET_ACTIVE_WINDOW";
  EXPECT_FALSE(panel.isActiveWindow());
  EXPECT_TRUE(target.state().value("active").toBool());

  // The record's menu opens from the panel and its "Delete" acts at once.
  std::vector<QUuid> deleted;
  // The handler notes the id and removes nothing from the state, so records()[1] can still be
  // compared with it afterwards.
  history.onDelete = [&](const QUuid& id) { deleted.push_back(id); };
  const HistoryBodyView::Row second = history.body()->rows()[1];
  clickAt(centreOf(*second.more));
  ASSERT_TRUE(waitUntil([&] { return second.menu->isVisible() && exposed(second.menu); }));
  // actionGeometry() is relative to the menu, so its centre is mapped to the screen before the
  // click.
  clickAt(second.menu->mapToGlobal(second.menu->actionGeometry(second.menu->actions().first()).center()));
  ASSERT_TRUE(waitUntil([&] { return !deleted.empty(); }));
  EXPECT_EQ(deleted, std::vector<QUuid>{history.state().records()[1].id});
  EXPECT_EQ(activeWindow(), active) << "the record's menu changed _NET_ACTIVE_WINDOW";
}

TEST_F(HistoryX11Test, EdgesResizeWithinTheLimitsAndCollapseAndExpandBringBackTheDraggedHeight) {
  HistoryPanel& panel = showHistory();
  const QRect start = panel.geometry();
  ASSERT_EQ(start.size(), QSize(320, 400));
  // Worked out anew at each call, since the edge moves with every resize. QRect::bottom() is top +
  // height - 1, so with top 100 and height 400 the press lands on row 498, one row inside the
  // last.
  const auto bottomEdge = [&] { return QPoint(panel.geometry().center().x(), panel.geometry().bottom() - 1); };

  dragFrom(bottomEdge(), bottomEdge() - QPoint(0, 100));
  ASSERT_TRUE(waitUntil([&] { return size() == QSize(320, 300); })) << size().height();
  EXPECT_EQ(panel.geometry().top(), start.top());

  clickAt(centreOf(*history.header()->collapseButton()));
  // The size alone is not enough: the next drag must not start while the animation may still be
  // setting the geometry.
  ASSERT_TRUE(waitUntil([&] { return size() == QSize(320, 30) && !history.isAnimating(); })) << size().height();
  EXPECT_EQ(panel.geometry().top(), start.top());
  dragFrom(bottomEdge(), bottomEdge() + QPoint(0, 200));
  pump();
  EXPECT_EQ(size(), QSize(320, 30)) << "the collapsed panel grew taller";

  clickAt(centreOf(*history.header()->collapseButton()));
  // 300 is the height left by the drag, not the 400 the panel opened with, so the collapse must
  // have kept it.
  ASSERT_TRUE(waitUntil([&] { return size() == QSize(320, 300) && !history.isAnimating(); })) << size().height();
  EXPECT_TRUE(history.body()->isVisible());

  // Moving the corner by 500 both ways asks for 320 - 500 = -180 by 300 - 500 = -200, far below
  // either minimum, so both limits show in one drag: 240 by 100. The top left corner must stay put
  // although the pointer goes beyond it.
  const QPoint corner = panel.geometry().bottomRight() - QPoint(1, 1);
  dragFrom(corner, corner - QPoint(500, 500));
  EXPECT_TRUE(waitUntil([&] { return size() == QSize(240, 100); })) << size().width() << "x" << size().height();
  EXPECT_EQ(panel.geometry().topLeft(), start.topLeft());
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::x11test::runTests(argc, argv); }
