// Whether another application fills a display: one window of the display's size, windows that together reach all
// four edges, and the windows that never count (ours, without a process, not normal, elsewhere).
#include "src/ui/panels/ScreenCoverage.h"

#include <gtest/gtest.h>

#include <vector>

namespace sorvane {
namespace {

using platform::WindowOnScreen;

constexpr int64_t kOwn = 100;
const QRect kDisplay(0, 0, 1440, 900);

WindowOnScreen window(int64_t pid, QRect frame, bool normal = true) { return {1, pid, frame, normal}; }

struct CoverageRow {
  const char* name;
  std::vector<WindowOnScreen> windows;
  bool covered;
};

class Coverage : public ::testing::TestWithParam<CoverageRow> {};

TEST_P(Coverage, OfTheDisplay) {
  EXPECT_EQ(isScreenCoveredByOtherApp(GetParam().windows, kDisplay, kOwn), GetParam().covered);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Coverage,
    ::testing::Values(
        CoverageRow{"NoWindows", {}, false},
        CoverageRow{"OneFullScreenWindow", {window(7, kDisplay)}, true},
        CoverageRow{"LargerThanTheDisplay", {window(7, QRect(-10, -10, 2000, 1000))}, true},
        CoverageRow{"OursNeverCounts", {window(kOwn, kDisplay)}, false},
        CoverageRow{"WithoutAProcess", {{1, std::nullopt, kDisplay, true}}, false},
        CoverageRow{"KeptAboveOrElsewhere", {window(7, kDisplay, false)}, false},
        CoverageRow{"TwoCornersOfOneApplicationSpanIt",
                    {window(7, QRect(0, 0, 100, 100)), window(7, QRect(1340, 800, 100, 100))}, true},
        CoverageRow{"TwoApplicationsHalfEach",
                    {window(7, QRect(0, 0, 720, 900)), window(8, QRect(720, 0, 720, 900))}, false},
        CoverageRow{"OnTheOtherDisplay", {window(7, QRect(1440, 0, 1920, 1080))}, false},
        CoverageRow{"OneShort", {window(7, QRect(0, 0, 1440, 899))}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvane
