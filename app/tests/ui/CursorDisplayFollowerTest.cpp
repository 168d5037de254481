// The display follower on two fake displays and the manual clock: placement at creation, the 0.5 s poll, drags
// against programmatic moves, hidden windows, display changes and removals, a pointer outside every display.
#include "src/ui/panels/CursorDisplayFollower.h"
#include "src/ui/panels/ScreenPlacement.h"
#include "platform/fake/ManualScheduler.h"

#include "UiFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using platform::ScreenPoint;
using platform::ScreenRect;

// voiceBarOrigin for a 240 x 32 window: on A's visible frame and on B's.
constexpr ScreenPoint kOnA{600, 20};
// The 240 x 32 window then has its centre at x 2400, y 116, which the row about the Dock relies
// on.
constexpr ScreenPoint kOnB{2280, 100};

// One window on the two fake displays, the pointer on A, and its follower once follow() made it.
struct Bench {
  // The window gets its size before a follower exists, because the placement is computed for that
  // size.
  Bench() {
    window.resize(240, 32);
    displays.mouse = {100, 100};
  }

  // The follower is made while the window is still hidden, so its first placement does not wait
  // for the window to show. Rows that need another pointer position or other displays must set
  // them before this call.
  void follow() {
    follower = std::make_unique<CursorDisplayFollower>(&window, voiceBarOrigin, displays, scheduler);
    window.show();
  }
  // Read from the fake displays, in the same coordinates the follower works with, not from the
  // widget's own position.
  ScreenPoint origin() const { return displays.frameOf(window).origin(); }
  // A move that the follower did not make, as a drag of the user's would be.
  void userMoves(double dx, double dy) { displays.setFrameOrigin(window, {origin().x + dx, origin().y + dy}); }
  // The same kind of move as a drag; only the begin and end calls around it tell the follower that
  // it is not the user's. Needs follow() first.
  void programmaticMove(double dx, double dy) {
    follower->beginProgrammaticMove();
    userMoves(dx, dy);
    follower->endProgrammaticMove();
  }
  // The event loop gets a turn after the new list is set, so that the follower has handled the
  // change before a row goes on.
  void displaysChange(std::vector<platform::Display> now) {
    displays.setDisplays(std::move(now));
    test::nextTurn();
  }
  // Announces the same displays again, which makes the follower reconsider its placement although
  // nothing has moved.
  void displaysChange() { displaysChange(displays.displays()); }

  platform::FakeDisplays displays{{test::displayA(), test::displayB()}};
  platform::ManualScheduler scheduler;
  QWidget window{nullptr, Qt::Tool | Qt::FramelessWindowHint};
  // Declared last and so destroyed first, while the window, the scheduler and the displays it uses
  // still exist.
  std::unique_ptr<CursorDisplayFollower> follower;
};

// One scenario: `act` drives a fresh bench, then the end position and the drag state are checked.
// It must call follow(), since the check uses the follower.
struct Row {
  const char* name;
  std::function<void(Bench&)> act;
  std::optional<ScreenPoint> origin;  // where the window ends; none: not checked
  bool dragged;
};
// Lets GoogleTest print a failing row by name instead of dumping the bytes of the struct.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class FollowerRowTest : public ::testing::TestWithParam<Row> {};

TEST_P(FollowerRowTest, EndsWhereTheRulesSay) {
  const Row& row = GetParam();
  Bench t;
  row.act(t);
  if (row.origin) {
    EXPECT_EQ(t.origin(), *row.origin);
  }
  EXPECT_EQ(t.follower->userDragged(), row.dragged);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FollowerRowTest,
    ::testing::Values(
        Row{"CreationPlacesOnThePointersDisplay",
            [](Bench& t) {
              // Set before follow(), so only the placement at creation can have put the window on
              // B; no time passes in this row.
              t.displays.mouse = {2000, 500};
              t.follow();
            },
            kOnB, false},
        Row{"PointerToSecondDisplayWithinOneTick",
            [](Bench& t) {
              t.follow();
              t.displays.mouse = {2000, 500};
              // One millisecond short of the poll: the pointer's move alone must not shift the
              // window.
              t.scheduler.advance(499ms);
              EXPECT_EQ(t.origin(), kOnA) << "before the tick";
              t.scheduler.advance(1ms);
            },
            kOnB, false},
        Row{"DragOfThreeStillFollowed",
            [](Bench& t) {
              t.follow();
              // Three pixels are within the tolerance for a drag, so the next display change puts
              // the window back at its computed origin.
              t.userMoves(3, 0);
              t.displaysChange();
            },
            kOnA, false},
        Row{"DragOfFortyStaysThroughChangesAndTicks",
            [](Bench& t) {
              t.follow();
              // Forty pixels count as a drag: 600 becomes 640, and neither the display change nor
              // the four polls in 2 s may undo it while the pointer stays on A.
              t.userMoves(40, 0);
              t.displaysChange();
              t.scheduler.advance(2s);
            },
            ScreenPoint{640, 20}, true},
        Row{"DraggedCentreUnderTheDockIsReplaced",
            [](Bench& t) {
              t.displays.mouse = {2000, 500};
              t.follow();
              t.userMoves(0, -40);  // centre at y 76, below B's visible frame (from 80)
              EXPECT_TRUE(t.follower->userDragged());
              // The drag is given up because the window's centre has left the visible frame, so
              // the window is placed anew and the drag state cleared.
              t.displaysChange();
            },
            kOnB, false},
        Row{"DraggedWindowFollowsThePointerToAnotherDisplay",
            [](Bench& t) {
              t.follow();
              t.userMoves(40, 40);
              t.displays.mouse = {2000, 500};
              // A drag holds only on the pointer's display. Once the pointer is on B, the next
              // poll moves the window there and forgets the drag.
              t.scheduler.advance(500ms);
            },
            kOnB, false},
        Row{"NestedProgrammaticMovesNeverDrag",
            [](Bench& t) {
              t.follow();
              t.follower->beginProgrammaticMove();
              // If the inner end closed the outer move as well, the following 50 pixels would be
              // taken for a drag. Together the moves give 600 + 100 + 50 = 750.
              t.programmaticMove(100, 0);  // inner pair ends while the outer one is open
              t.userMoves(50, 0);
              t.follower->endProgrammaticMove();
              EXPECT_FALSE(t.follower->userDragged());
              EXPECT_EQ(t.origin(), (ScreenPoint{750, 20}));
              t.userMoves(3, 0);  // measured from where the moves ended
              t.displaysChange();
            },
            kOnA, false},
        Row{"ProgrammaticOriginIsTheReferenceForDrags",
            [](Bench& t) {
              t.follow();
              t.programmaticMove(100, 0);
              // The reference is now 700, where the programmatic move ended, so the drag ends at
              // 740 and the display change leaves it there.
              t.userMoves(40, 0);
              t.displaysChange();
            },
            ScreenPoint{740, 20}, true},
        Row{"WithoutAProgrammaticMoveAnyMoveDrags",
            [](Bench& t) {
              // Without displays there is no placement and so no reference position. Even one
              // pixel then counts as a drag, although three do not after a placement.
              t.displays.setDisplays({});
              t.follow();  // nothing to place it on
              t.userMoves(1, 0);
            },
            std::nullopt, true},
        Row{"HiddenWindowIgnoredByThePollButReplacedOnAChange",
            [](Bench& t) {
              t.follow();
              t.window.hide();
              t.displays.mouse = {2000, 500};
              // Two polls pass. They skip the hidden window, while the display change that follows
              // places it even though it is not shown.
              t.scheduler.advance(1s);
              EXPECT_EQ(t.origin(), kOnA) << "the poll moved a hidden window";
              t.displaysChange();
            },
            kOnB, false},
        Row{"RemovedDisplayBringsTheWindowToTheFirst",
            [](Bench& t) {
              t.displays.mouse = {2000, 500};
              t.follow();
              t.userMoves(40, 0);
              // The dragged window was on B, at 2320, and loses its display. With the pointer
              // outside too, the first remaining display takes it and the drag is cleared.
              t.displaysChange({test::displayA()});  // the pointer is now outside every display
            },
            kOnA, false},
        Row{"PointerOutsideEveryDisplayUsesTheMainDisplay",
            [](Bench& t) {
              t.displays.mouse = {-50, -50};
              // The pointer is on neither display, so the main display decides; B is chosen to
              // differ from the first display, which is the next fallback.
              t.displays.keyDisplay = "B";
              t.follow();
            },
            kOnB, false},
        Row{"PointerOutsideWithoutAMainDisplayUsesTheFirst",
            [](Bench& t) {
              t.displays.mouse = {-50, -50};
              t.follow();
            },
            kOnA, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CursorDisplayFollower, PollRunsEveryHalfSecondUntilTheFollowerGoes) {
  Bench t;
  t.follow();
  int polls = 0;
  t.follower->onPoll = [&] { ++polls; };
  // Polls fall at 500 and 1000 ms; the remaining 200 ms are not enough for a third.
  t.scheduler.advance(1200ms);
  EXPECT_EQ(polls, 2);
  // Destroying the follower must cancel its repeating poll, or the scheduler would later call into
  // a deleted object.
  t.follower.reset();
  EXPECT_EQ(t.scheduler.pendingCount(), 0u);
  t.displaysChange();  // no subscription is left behind
  t.userMoves(100, 0);
}

TEST(CursorDisplayFollower, AWindowThatIsGoneIsLeftAlone) {
  Bench t;
  auto* doomed = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  // Made directly and not through follow(), because this follower has to outlive its window.
  CursorDisplayFollower gone(doomed, voiceBarOrigin, t.displays, t.scheduler);
  delete doomed;
  // Every way into the follower is tried after the deletion: direct calls, polls and a display
  // change. Each must notice that the window is gone, and none may report a drag.
  gone.moveToMouseScreen();
  gone.beginProgrammaticMove();
  gone.endProgrammaticMove();
  t.scheduler.advance(1s);
  t.displaysChange();
  EXPECT_FALSE(gone.userDragged());
}

}  // namespace
}  // namespace sorvane
