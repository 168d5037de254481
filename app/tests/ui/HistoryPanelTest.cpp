// The history panel offscreen on two fake displays, the manual clock and stepped animations: its time labels as
// rows, the header and list per state, the copied look, the actions, the window's placement, collapse and expand
// with their limits and the height they restore, and its pictures.
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/HistoryBodyView.h"
#include "src/ui/panels/HistoryHeaderView.h"
#include "src/ui/panels/HistoryPanel.h"
#include "src/ui/panels/HistoryWindowController.h"
#include "src/ui/panels/SymbolButton.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "../FakeClock.h"
#include "Screenshot.h"
#include "SteppedAnimations.h"
#include "UiFixture.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::ScreenRect;

// The tests tell the two looks of a copy button apart by comparing these resource paths with its
// symbol().
const QString copyIcon = QStringLiteral(":/icons/about/copy.svg");
const QString checkIcon = QStringLiteral(":/icons/about/checkmark.svg");

// Each call makes a new ID, so records with equal text remain different records.
TranscriptionRecord record(const QString& text, QDateTime at) { return {QUuid::createUuid(), text, std::move(at)}; }

// --- time labels ---------------------------------------------------------------------------------------------------

struct TimeRow {
  const char* name;
  QDateTime at;
  QString expected;
};

class HistoryTimeLabel : public ::testing::TestWithParam<TimeRow> {};

TEST_P(HistoryTimeLabel, TodayYesterdayOrMonthAndDayInTheClocksZone) {
  // Noon of 17 December in Tokyo (UTC+9).
  const QTimeZone tokyo(9 * 3600);
  // The clock carries both the moment and the zone. The label is chosen by calendar day in that
  // zone, not by elapsed hours: 21:30 on the 16th is only 14.5 hours before this noon and still
  // reads "Yesterday".
  const FakeClock clock(QDateTime(QDate(2026, 12, 17), QTime(12, 0), tokyo), tokyo);
  EXPECT_EQ(HistoryBodyView::timeLabel(GetParam().at, clock), GetParam().expected);
}

// The rows stand on both sides of each day boundary. The last one shows that the short form has no
// year: a record exactly a year old reads "12/17 12:00".
INSTANTIATE_TEST_SUITE_P(
    Rows, HistoryTimeLabel,
    ::testing::Values(
        TimeRow{"Today", QDateTime(QDate(2026, 12, 17), QTime(9, 5), QTimeZone(9 * 3600)), "Today, 09:05"},
        TimeRow{"Yesterday", QDateTime(QDate(2026, 12, 16), QTime(21, 30), QTimeZone(9 * 3600)), "Yesterday, 21:30"},
        TimeRow{"EarlierDay", QDateTime(QDate(2026, 3, 3), QTime(8, 0), QTimeZone(9 * 3600)), "03/03 08:00"},
        // 20:00 UTC of the 16th is 05:00 of the 17th in Tokyo.
        TimeRow{"StoredInUtc", QDateTime(QDate(2026, 12, 16), QTime(20, 0), QTimeZone::utc()), "Today, 05:00"},
        TimeRow{"JustBeforeYesterday", QDateTime(QDate(2026, 12, 15), QTime(23, 59), QTimeZone(9 * 3600)),
                "12/15 23:59"},
        TimeRow{"LastYear", QDateTime(QDate(2025, 12, 17), QTime(12, 0), QTimeZone(9 * 3600)), "12/17 12:00"}),
    [](const ::testing::TestParamInfo<TimeRow>& info) { return std::string(info.param.name); });

// --- the views -----------------------------------------------------------------------------------------------------

class HistoryViews : public ::testing::Test {
 protected:
  // Fonts are pinned while the fixture is being built, before a derived fixture or a test makes a
  // widget. A constructor cannot use ASSERT, so the result is kept for SetUp to check.
  HistoryViews() : pinned_(test::pinFonts()) {}
  void SetUp() override { ASSERT_EQ(pinned_, ""); }

  // Three records, newest first: today, yesterday and an earlier day.
  QList<TranscriptionRecord> threeRecords() {
    // The times are in UTC like the clock's, so they appear in the labels unchanged. The second
    // text holds markup characters, to show that they are not interpreted.
    const QTimeZone utc = QTimeZone::utc();
    return {record(QStringLiteral("Let's meet at the station at nine tomorrow morning."),
                   QDateTime(QDate(2026, 12, 17), QTime(9, 5), utc)),
            record(QStringLiteral("<b>not bold</b> & the second transcript"),
                   QDateTime(QDate(2026, 12, 16), QTime(21, 30), utc)),
            record(QStringLiteral("会議は三時からです。"), QDateTime(QDate(2026, 3, 3), QTime(8, 0), utc))};
  }

  std::string pinned_;
  platform::ManualScheduler scheduler;
  FakeClock clock;  // noon of 17 December 2026, UTC
  // Shared by the views under test: a view is built over it, and a later setRecords() or
  // setCollapsed() is how a test makes that view change.
  HistoryPanelState state;
};

TEST_F(HistoryViews, EmptyHistoryShowsNoHistoryAndADisabledClearAllUntilARecordComes) {
  // The body is built over an empty state first, so the checks after setRecords() show that it
  // updates in place, without a turn of the event loop.
  HistoryBodyView body(state, scheduler, clock);
  body.resize(320, 370);
  EXPECT_TRUE(body.emptyLabel()->isVisibleTo(&body));
  EXPECT_EQ(body.emptyLabel()->text(), QStringLiteral("No history"));
  EXPECT_FALSE(body.clearAllButton()->isEnabled());
  EXPECT_TRUE(body.rows().empty());

  state.setRecords(threeRecords());
  EXPECT_FALSE(body.emptyLabel()->isVisibleTo(&body));
  EXPECT_TRUE(body.clearAllButton()->isEnabled());
  ASSERT_EQ(body.rows().size(), 3u);
}

TEST_F(HistoryViews, RowsShowPlainTextTimesAndADividerBelowAllButTheLast) {
  HistoryBodyView body(state, scheduler, clock);
  state.setRecords(threeRecords());
  const std::vector<HistoryBodyView::Row>& rows = body.rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].text->text(), QStringLiteral("<b>not bold</b> & the second transcript"));
  // A label left to detect the format itself would take the second text for rich text and drop its
  // tags, hence the check of the format as well as of the text.
  for (const HistoryBodyView::Row& row : rows) {
    EXPECT_EQ(row.text->textFormat(), Qt::PlainText);
    EXPECT_TRUE(row.text->textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(row.copy->symbol(), copyIcon);
    EXPECT_EQ(row.copy->toolTip(), QStringLiteral("Copy"));
  }
  EXPECT_EQ(rows[0].time->text(), QStringLiteral("Today, 09:05"));
  EXPECT_EQ(rows[1].time->text(), QStringLiteral("Yesterday, 21:30"));
  EXPECT_EQ(rows[2].time->text(), QStringLiteral("03/03 08:00"));
  EXPECT_NE(rows[0].divider, nullptr);
  EXPECT_NE(rows[1].divider, nullptr);
  // A null pointer stands for "no divider", so code that walks the rows must test it before use.
  EXPECT_EQ(rows[2].divider, nullptr);
}

TEST_F(HistoryViews, ACopyShowsTheCheckmarkForOneAndAHalfSecondsOnOneRecordAtATime) {
  HistoryBodyView body(state, scheduler, clock);
  QStringList copied;
  body.onCopy = [&](const QString& text) { copied << text; };
  state.setRecords(threeRecords());
  // Puts icon, tooltip and opacity in one string, so that one comparison covers the whole look. It
  // fetches the row by index on each call, because new records can replace the rows.
  const auto look = [&](std::size_t i) {
    const HistoryBodyView::Row& row = body.rows()[i];
    return (row.copy->symbol() == checkIcon ? "check " : "copy ") + row.copy->toolTip().toStdString() +
           (row.copy->color().alphaF() > 0.99 ? " white" : " grey");
  };

  body.rows()[0].copy->click();
  EXPECT_EQ(copied, QStringList{state.records()[0].text});
  EXPECT_EQ(look(0), "check Copied white");
  EXPECT_EQ(look(1), "copy Copy grey");

  scheduler.advance(1s);
  // This is second 1 of the test: the first copy's look was due to end at 1.5 s, and the second's
  // now ends at 2.5 s.
  body.rows()[1].copy->click();  // the look moves at once and its 1.5 s start again
  EXPECT_EQ(look(0), "copy Copy grey");
  EXPECT_EQ(look(1), "check Copied white");
  // At 2.4 s the first copy's end has long passed. A timer left over from it would already have
  // cleared the second row's checkmark.
  scheduler.advance(1400ms);
  EXPECT_EQ(look(1), "check Copied white");
  scheduler.advance(100ms);
  EXPECT_EQ(look(1), "copy Copy grey");
  EXPECT_FALSE(body.copiedRecordId().has_value());

  // Without a copy closure the look is still shown; new records keep it on its record.
  body.onCopy = nullptr;
  // The third record is copied at index 2. The new record goes in front and moves it to index 3,
  // and the checkmark goes along because it belongs to the record's ID and not to a position.
  body.rows()[2].copy->click();
  state.setRecords(QList<TranscriptionRecord>{record(QStringLiteral("newest"), clock.now())} + state.records());
  EXPECT_EQ(look(3), "check Copied white");
  EXPECT_EQ(look(0), "copy Copy grey");
}

TEST_F(HistoryViews, DeleteAndClearAllActAtOnce) {
  HistoryBodyView body(state, scheduler, clock);
  state.setRecords(threeRecords());
  // Without closures nothing happens.
  body.rows()[1].menu->actions().first()->trigger();
  // The closures are still unset, so both calls must be checked for an empty function; calling one
  // would throw.
  body.clearAllButton()->click();

  std::vector<QUuid> deleted;
  int clears = 0;
  // Replacing the records inside the callback removes the row whose menu is still handling its
  // click. The body must therefore survive losing that row's widgets in the middle of the signal.
  body.onDelete = [&](const QUuid& id) {
    deleted.push_back(id);
    QList<TranscriptionRecord> left = state.records();
    left.removeIf([&](const TranscriptionRecord& r) { return r.id == id; });
    state.setRecords(left);  // as the history service answers: the row goes while its menu item is handled
  };
  body.onClearAll = [&] { ++clears; };
  // Taken before the trigger, since afterwards index 1 holds another record.
  const QUuid second = state.records()[1].id;
  QAction* remove = body.rows()[1].menu->actions().first();
  EXPECT_EQ(remove->text(), QStringLiteral("Delete"));
  remove->trigger();
  EXPECT_EQ(deleted, std::vector<QUuid>{second});
  // The row leaves the list at once, even if its widgets are deleted later.
  EXPECT_EQ(body.rows().size(), 2u);
  // No event loop runs here, so widgets waiting in deleteLater() are deleted by hand. The click
  // that follows shows that the body still works once they are gone.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  body.clearAllButton()->click();
  EXPECT_EQ(clears, 1);
}

TEST_F(HistoryViews, HeaderShowsTheNewestTextOnlyWhileCollapsedWithRecords) {
  HistoryHeaderView header(state);
  header.resize(320, 30);
  EXPECT_EQ(header.height(), 30);
  EXPECT_EQ(header.titleLabel()->text(), QStringLiteral("History"));
  EXPECT_EQ(header.collapseButton()->symbol(), QStringLiteral(":/icons/symbols/chevron.down.svg"));
  // Collapsing alone is not enough for the preview: it needs a record as well. The steps change
  // one condition at a time, first the collapse, then the records, then the expansion.
  state.setCollapsed(true);
  EXPECT_EQ(header.collapseButton()->symbol(), QStringLiteral(":/icons/symbols/chevron.right.svg"));
  EXPECT_FALSE(header.previewLabel()->isVisibleTo(&header)) << "collapsed without records: the title alone";
  state.setRecords(threeRecords());
  EXPECT_TRUE(header.previewLabel()->isVisibleTo(&header));
  EXPECT_EQ(header.previewLabel()->text(), state.records().first().text);
  EXPECT_EQ(header.previewLabel()->textFormat(), Qt::PlainText);
  state.setCollapsed(false);
  EXPECT_FALSE(header.previewLabel()->isVisibleTo(&header));

  // The header reports clicks through its closures, and each button must call its own closure
  // exactly once.
  int toggles = 0, closes = 0;
  header.onToggleCollapse = [&] { ++toggles; };
  header.onClose = [&] { ++closes; };
  header.collapseButton()->click();
  header.closeButton()->click();
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(closes, 1);
}

// --- the window ----------------------------------------------------------------------------------------------------

class HistoryWindow : public HistoryViews {
 protected:
  HistoryWindow() {
    // Set before the first show, which places the panel on the display that holds the pointer; x
    // 2000 lies within B's 1440 to 3359.
    displays.mouse = {2000, 500};  // on B
  }
  // Runs before the members are destroyed, so the panel is closed while its controller and the
  // displays still exist.
  ~HistoryWindow() override { QApplication::closeAllWindows(); }

  // Valid only after the first show(): until then the controller has no panel and this would
  // dereference null.
  HistoryPanel& panel() { return *history.panel(); }
  int height() { return panel().geometry().height(); }
  // Collapses or expands through the header's button and runs the animation to its end.
  void toggle() {
    history.header()->collapseButton()->click();
    // 200 ms is the animation's whole length, so the panel has its final height when this returns.
    animations.step(200ms);
  }

  test::SteppedAnimations animations;
  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
  platform::MemoryUserDefaults defaults;
  AppSettings settings{defaults};
  // Declared last because it is built from the members above, and so it is also destroyed before
  // them.
  HistoryWindowController history{settings, displays, scheduler, clock};
};

TEST_F(HistoryWindow, FirstShowOpensInTheTopRightCornerOfThePointersDisplayWithoutFocus) {
  // The panel is created by the first show(). Records set before that are kept in the state, and
  // the body shows them once it exists.
  EXPECT_EQ(history.panel(), nullptr);
  history.state().setRecords(threeRecords());
  history.show();
  ASSERT_NE(history.panel(), nullptr);
  const ScreenRect visibleB = test::displayB().visibleFrame;
  // Screen coordinates grow upwards, so maxY is the top edge: the origin is the bottom-left
  // corner, 400 of height and 20 of margin below it, and 320 and 20 in from the right.
  EXPECT_EQ(displays.frameOf(panel()),
            (ScreenRect{visibleB.maxX() - 320 - 20, visibleB.maxY() - 400 - 20, 320, 400}));
  EXPECT_TRUE(panel().isVisible());
  EXPECT_TRUE(panel().windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(panel().testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(history.state().isVisible());
  EXPECT_TRUE(defaults.boolValue(QStringLiteral("settings.isHistoryPanelVisible")));
  EXPECT_EQ(history.body()->rows().size(), 3u);

  // Closing only hides the panel, which is why it can still be asked afterwards. The stored
  // setting follows, like the visible state.
  history.header()->closeButton()->click();
  EXPECT_FALSE(panel().isVisible());
  EXPECT_FALSE(history.state().isVisible());
  EXPECT_FALSE(defaults.boolValue(QStringLiteral("settings.isHistoryPanelVisible")));
}

TEST_F(HistoryWindow, CollapseKeepsTheTopEdgeInAFifthOfASecondAndExpandRestoresTheHeightBeforeIt) {
  history.show();
  const QRect start = panel().geometry();
  // A height the user dragged: 300.
  panel().setGeometry(panel().resized(start, Qt::BottomEdge, QPoint(0, -100)));
  // The panel opens 400 high, and a height other than that default shows below that expanding
  // restores the last height and not a constant.
  ASSERT_EQ(height(), 300);

  history.header()->collapseButton()->click();
  EXPECT_TRUE(history.state().isCollapsed());
  EXPECT_FALSE(history.body()->isVisibleTo(&panel())) << "the list goes before the animation";
  // Half of the 200 ms: the height must lie strictly between the two ends, which a jump at either
  // end would fail.
  animations.step(100ms);
  EXPECT_GT(height(), 30);
  EXPECT_LT(height(), 300);
  animations.step(100ms);
  // Qt's y is the top edge, so an unchanged start.y() means that the panel shrank from below.
  EXPECT_EQ(panel().geometry(), QRect(start.x(), start.y(), 320, 30));
  EXPECT_FALSE(history.isAnimating());

  history.header()->collapseButton()->click();
  animations.step(100ms);
  EXPECT_FALSE(history.body()->isVisibleTo(&panel())) << "the list comes back after the animation";
  animations.step(100ms);
  // Back to 300, the height before the collapse, with the same top-left corner.
  EXPECT_EQ(panel().geometry(), QRect(start.x(), start.y(), 320, 300));
  EXPECT_TRUE(history.body()->isVisibleTo(&panel()));
}

TEST_F(HistoryWindow, CollapsingDuringTheExpansionKeepsItsTargetAndTheNextExpandRestoresIt) {
  history.show();
  toggle();  // collapsed
  ASSERT_EQ(height(), 30);
  history.header()->collapseButton()->click();  // expanding towards 400
  // 60 of 200 ms into the growth from 30 to 400, the panel is still under 200 high. Taking this
  // passing height as the one to restore would leave the next expansion too small.
  animations.step(60ms);
  ASSERT_LT(height(), 200);
  history.header()->collapseButton()->click();  // collapses from the sliver, stopping the expansion
  // The height to restore stays at the stopped expansion's target, although the panel never
  // reached it.
  EXPECT_EQ(history.expandedHeight(), 400);
  animations.step(200ms);
  EXPECT_EQ(height(), 30);
  toggle();
  EXPECT_EQ(height(), 400);

  // The animated frames were not taken for a drag, and the stopped animation's bracket was closed: a real move
  // afterwards is one.
  EXPECT_FALSE(history.follower()->userDragged());
  // A move that the controller did not make itself, so the follower must count it as the user's.
  panel().move(panel().pos() + QPoint(-50, 40));
  EXPECT_TRUE(history.follower()->userDragged());
}

TEST_F(HistoryWindow, ACollapseNeverRecordsLessThanTheExpandedMinimum) {
  history.show();
  // Before the first collapse the panel may be dragged down to its header's height.
  panel().setGeometry(panel().resized(panel().geometry(), Qt::BottomEdge, QPoint(0, -340)));
  // 400 - 340 = 60, which is above the header's 30 but below the expanded minimum of 100. The
  // collapse raises the recorded height to that minimum, so the expansion ends at 100.
  ASSERT_EQ(height(), 60);
  toggle();
  toggle();
  EXPECT_EQ(height(), 100);
}

TEST_F(HistoryWindow, ResizingStaysWithinTheLimitsOfEachState) {
  history.show();
  // Only asks what a drag would give and never applies it, so each check starts from the panel's
  // current geometry.
  const auto drag = [&](Qt::Edges edges, QPoint by) { return panel().resized(panel().geometry(), edges, by).size(); };
  EXPECT_EQ(drag(Qt::BottomEdge | Qt::RightEdge, {-500, -500}), QSize(240, 30)) << "before the first collapse";
  EXPECT_EQ(drag(Qt::BottomEdge, {0, 250}), QSize(320, 650));
  const QRect before = panel().geometry();
  // The left edge moves in by 40, and the top edge would pass the bottom one, so the height stops
  // at 30. Qt's bottom() is the last row inside, which puts the top at bottom - 29.
  const QRect fromLeft = panel().resized(before, Qt::LeftEdge | Qt::TopEdge, {40, 500});
  EXPECT_EQ(fromLeft.topRight(), QPoint(before.right(), before.bottom() - 29)) << "the opposite edges stay";

  toggle();  // collapsed
  EXPECT_EQ(drag(Qt::BottomEdge, {0, 200}), QSize(320, 30)) << "the collapsed panel cannot grow taller";
  EXPECT_EQ(drag(Qt::RightEdge, {100, 0}), QSize(420, 30)) << "but stays resizable in width";
  toggle();  // expanded
  // The same drag gave 30 before the first collapse. After an expansion the lower limit is 100, so
  // the list cannot be dragged away.
  EXPECT_EQ(drag(Qt::BottomEdge | Qt::RightEdge, {-500, -500}), QSize(240, 100));
}

TEST_F(HistoryWindow, WithReducedMotionCollapseAndExpandChangeTheFrameAtOnce) {
  // The closure reads this variable when it is called, so changing it later shows that the
  // preference is asked for at each toggle and not once at the start.
  bool motion = false;
  history.allowsMotion = [&] { return motion; };
  history.show();
  history.header()->collapseButton()->click();
  EXPECT_FALSE(history.isAnimating());
  EXPECT_EQ(height(), 30);
  history.header()->collapseButton()->click();
  // No animation is stepped in this part of the test: the frame and the list must be right as soon
  // as click() returns.
  EXPECT_EQ(height(), 400);
  EXPECT_TRUE(history.body()->isVisibleTo(&panel()));
  motion = true;
  history.header()->collapseButton()->click();
  EXPECT_TRUE(history.isAnimating());
}

TEST_F(HistoryWindow, ShowingACollapsedPanelExpandsItAtOnce) {
  history.show();
  toggle();
  // Hidden while collapsed, so the next show has to expand the panel, bring back the list and
  // raise the height limit by itself.
  history.hide();
  history.show();
  EXPECT_FALSE(history.state().isCollapsed());
  EXPECT_FALSE(history.isAnimating());
  EXPECT_EQ(height(), 400);
  EXPECT_TRUE(history.body()->isVisibleTo(&panel()));
  EXPECT_EQ(panel().minimumLimit(), QSize(240, 100));
  // The expansion resized the panel, and that change must not count as the user's drag.
  EXPECT_FALSE(history.follower()->userDragged());
}

TEST_F(HistoryWindow, Pictures) {
  history.show();
  EXPECT_EQ(test::checkScreenshot(panel(), QStringLiteral("history-empty")), "");
  history.state().setRecords(threeRecords());
  test::nextTurn();  // the new rows are shown on the next turn
  EXPECT_EQ(test::checkScreenshot(panel(), QStringLiteral("history-full")), "");
  // The clock is not advanced before the picture, so the checkmark is still there.
  history.body()->rows()[1].copy->click();
  EXPECT_EQ(test::checkScreenshot(panel(), QStringLiteral("history-copied")), "");
  // The records are still set, so the collapsed picture includes the header's preview of the
  // newest text.
  toggle();
  EXPECT_EQ(test::checkScreenshot(panel(), QStringLiteral("history-collapsed")), "");
}

}  // namespace
}  // namespace sorvane
