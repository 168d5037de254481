// The placement rules in screen coordinates: which display a point or a frame is on, and where the windows go.
#include "src/ui/panels/ScreenPlacement.h"

#include "UiFixture.h"

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::Display;
using platform::ScreenPoint;
using platform::ScreenRect;
using test::displayA;
using test::displayB;

struct PointerRow {
  const char* name;
  std::vector<Display> displays;
  ScreenPoint pointer;
  std::optional<QString> mainDisplay;
  std::optional<QString> expected;  // the display chosen
};
void PrintTo(const PointerRow& row, std::ostream* os) { *os << row.name; }

class DisplayUnderPointerTest : public ::testing::TestWithParam<PointerRow> {};

TEST_P(DisplayUnderPointerTest, ChoosesTheDisplay) {
  const PointerRow& row = GetParam();
  const std::optional<Display> chosen = displayUnderPointer(row.displays, row.pointer, row.mainDisplay);
  EXPECT_EQ(chosen ? std::optional<QString>(chosen->name) : std::nullopt, row.expected);
}

const std::vector<Display> kTwo = {displayA(), displayB()};

INSTANTIATE_TEST_SUITE_P(
    Rows, DisplayUnderPointerTest,
    ::testing::Values(PointerRow{"OnFirst", kTwo, {100, 100}, std::nullopt, "A"},
                      PointerRow{"OnSecond", kTwo, {2000, 500}, std::nullopt, "B"},
                      PointerRow{"MinimumEdgesBelong", kTwo, {1440, 0}, std::nullopt, "B"},
                      // A's right edge is B's left edge: the half-open frame gives it to B.
                      PointerRow{"RightEdgeIsTheNextDisplays", kTwo, {1440, 450}, std::nullopt, "B"},
                      // A's top edge belongs to no display: the main display, else the first.
                      PointerRow{"TopEdgeOutsideGoesToMain", kTwo, {100, 900}, QString("B"), "B"},
                      PointerRow{"TopEdgeOutsideWithoutMainGoesToFirst", kTwo, {100, 900}, std::nullopt, "A"},
                      PointerRow{"OutsideEveryDisplayUsesMain", kTwo, {-50, -50}, QString("B"), "B"},
                      PointerRow{"MainNoLongerAttachedUsesFirst", kTwo, {-50, -50}, QString("gone"), "A"},
                      PointerRow{"NoDisplays", {}, {0, 0}, QString("A"), std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenPlacement, ContainingIgnoresTheMainDisplay) {
  EXPECT_FALSE(displayContaining(kTwo, {100, 900}));
  EXPECT_EQ(displayContaining(kTwo, {3359, 1079})->name, "B");
  EXPECT_FALSE(displayContaining(kTwo, {3360, 1079}));
}

TEST(ScreenPlacement, AFrameIsOnTheDisplayHoldingMostOfIt) {
  EXPECT_EQ(displayHolding(kTwo, {1300, 100, 240, 32})->name, "A");   // 140 on A, 100 on B
  EXPECT_EQ(displayHolding(kTwo, {1340, 100, 240, 32})->name, "B");   // 100 on A, 140 on B
  EXPECT_EQ(displayHolding(kTwo, {1320, 100, 240, 32})->name, "A");   // equal parts: the first
  EXPECT_FALSE(displayHolding(kTwo, {-500, -500, 240, 32}));
}

struct OriginRow {
  const char* name;
  ScreenPoint (*rule)(const ScreenRect&, const ScreenRect&);
  ScreenRect frame;
  ScreenRect visible;
  ScreenPoint expected;
};
void PrintTo(const OriginRow& row, std::ostream* os) { *os << row.name; }

class OriginRuleTest : public ::testing::TestWithParam<OriginRow> {};

TEST_P(OriginRuleTest, GivesTheOrigin) {
  const OriginRow& row = GetParam();
  EXPECT_EQ(row.rule(row.frame, row.visible), row.expected);
}

ScreenPoint centered(const ScreenRect& frame, const ScreenRect& visible) {
  return centeredOrigin(frame.size(), visible);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, OriginRuleTest,
    ::testing::Values(
        OriginRow{"BarCentredTwentyAboveTheDock", voiceBarOrigin, {0, 0, 240, 32}, {1440, 80, 1920, 1000},
                  {1440 + 960 - 120, 100}},
        OriginRow{"CompactBar", voiceBarOrigin, {7, 9, 56, 10}, {0, 0, 1440, 875}, {692, 20}},
        OriginRow{"HistoryTopRight", historyPanelOrigin, {0, 0, 320, 400}, {0, 0, 1440, 875}, {1100, 455}},
        OriginRow{"CentredOnVisible", centered, {0, 0, 640, 480}, {1440, 80, 1920, 1000}, {2080, 340}},
        // Larger than the visible frame: not clamped, it overhangs both sides equally.
        OriginRow{"LargerOverhangs", centered, {0, 0, 2000, 1200}, {0, 0, 1440, 875}, {-280, -162.5}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane
