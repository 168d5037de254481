// The display seam: the one conversion between Qt's y-down pixels and screen coordinates, the docks' reservations
// on several monitors, and QtDisplays over the offscreen platform's two screens, changed at run time.
#include "platform/linux/QtDisplays.h"
#include "platform/linux/StrutArea.h"

#include "UiFixture.h"

#include <QCursor>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QWidget>
#include <qpa/qplatformnativeinterface.h>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using platform::ScreenPoint;
using platform::ScreenRect;

// The flip is y = 900 - (top + height), with A's height as the one reference for both displays. B
// hangs 180 pixels above A in Qt, so its row gives 900 - (-180) - 1080 = 0. The small rectangle
// gives 900 - 20 - 32 = 848, and toQt applies the same formula to come back.
TEST(DisplaysConversion, FlipsOnceAtThePrimaryDisplaysBottomEdge) {
  platform::FakeDisplays displays({test::displayA(), test::displayB()});  // A is 900 high
  EXPECT_EQ(displays.fromQt(QRect(0, 0, 1440, 900)), (ScreenRect{0, 0, 1440, 900}));
  EXPECT_EQ(displays.fromQt(QRect(1440, -180, 1920, 1080)), (ScreenRect{1440, 0, 1920, 1080}));
  EXPECT_EQ(displays.fromQt(QRect(10, 20, 240, 32)), (ScreenRect{10, 848, 240, 32}));
  EXPECT_EQ(displays.toQt(ScreenRect{10, 848, 240, 32}), QRect(10, 20, 240, 32));
  // Fractions are rounded to whole pixels: 10.4 becomes 10, and 900 - 847.6 - 32 = 20.4 becomes
  // 20.
  EXPECT_EQ(displays.toQt(ScreenRect{10.4, 847.6, 240, 32}), QRect(10, 20, 240, 32));
  // A pixel is a 1 x 1 rectangle: the top and bottom rows of A lie inside A's half-open frame.
  EXPECT_EQ(displays.fromQt(QPoint(5, 0)), (ScreenPoint{5, 899}));
  // The point's own pixel height counts in the flip: 900 - 899 - 1 = 0, where a plain 900 - y
  // would put the top row at 900, outside the frame.
  EXPECT_EQ(displays.fromQt(QPoint(5, 899)), (ScreenPoint{5, 0}));
}

TEST(DisplaysConversion, MovesAWindowsFrameByItsBottomLeftCorner) {
  platform::FakeDisplays displays({test::displayA()});
  // Without a window frame, frameGeometry() has the size given to resize(), so the expected top
  // edge needs only the 32 pixels of height.
  QWidget window(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  window.resize(240, 32);
  displays.setFrameOrigin(window, {100, 20});
  EXPECT_EQ(window.frameGeometry(), QRect(100, 900 - 20 - 32, 240, 32));
  EXPECT_EQ(displays.frameOf(window), (ScreenRect{100, 20, 240, 32}));
}

struct StrutRow {
  const char* name;
  QRect monitor;
  std::vector<platform::StrutPartial> struts;
  QRect expected;
};
// GoogleTest finds this overload by its argument's type and prints the row's name in a failure
// instead of the struct's bytes.
void PrintTo(const StrutRow& row, std::ostream* os) { *os << row.name; }

class StrutAreaTest : public ::testing::TestWithParam<StrutRow> {};

TEST_P(StrutAreaTest, LeavesTheMonitorWithoutTheReservationsOverIt) {
  const StrutRow& row = GetParam();
  // The root's size goes in beside the monitor because a strut is measured from the root's edge,
  // not from the monitor's.
  EXPECT_EQ(platform::areaLeftByStruts(row.monitor, QSize(3360, 1080), row.struts), row.expected);
}

// Root 3360 x 1080: monitor A 1440 x 900 at (0, 0), monitor B 1920 x 1080 at (1440, 0).
const QRect kA(0, 0, 1440, 900);
const QRect kB(1440, 0, 1920, 1080);
// The first four numbers are depths at the left, right, top and bottom; the pairs after them give
// each edge's span, both ends included. Here 80 pixels at the bottom cover x 1440 to 3359, so rows
// 1000 to 1079 are reserved and B keeps 1000 of its 1080.
const platform::StrutPartial kDockUnderB = {0, 0, 0, 80, 0, 0, 0, 0, 0, 0, 1440, 3359};
// 25 pixels at the top over x 0 to 1439: A keeps 900 - 25 = 875 rows, and B, starting at x 1440,
// is untouched.
const platform::StrutPartial kPanelOverA = {0, 0, 25, 0, 0, 0, 0, 0, 0, 1439, 0, 0};
const platform::StrutPartial kLeftOfA = {48, 0, 0, 0, 0, 899, 0, 0, 0, 0, 0, 0};
// 64 pixels at the right edge over rows 0 to 1079, which leaves B 1920 - 64 = 1856 columns.
const platform::StrutPartial kRightOfB = {0, 64, 0, 0, 0, 0, 0, 1079, 0, 0, 0, 0};

INSTANTIATE_TEST_SUITE_P(
    Rows, StrutAreaTest,
    ::testing::Values(StrutRow{"None", kA, {}, kA},
                      StrutRow{"DockUnderB", kB, {kDockUnderB}, QRect(1440, 0, 1920, 1000)},
                      // The same dock is below A's last row: A keeps its whole height.
                      StrutRow{"DockUnderBMissesA", kA, {kDockUnderB}, kA},
                      StrutRow{"PanelOverA", kA, {kPanelOverA, kDockUnderB}, QRect(0, 25, 1440, 875)},
                      StrutRow{"PanelOverAMissesB", kB, {kPanelOverA}, kB},
                      StrutRow{"LeftOfA", kA, {kLeftOfA}, QRect(48, 0, 1392, 900)},
                      StrutRow{"RightOfB", kB, {kRightOfB, kDockUnderB}, QRect(1440, 0, 1856, 1000)}),
    [](const auto& info) { return std::string(info.param.name); });

// --- QtDisplays over the offscreen platform ---------------------------------------------------------------------

QJsonObject screen(const char* name, int x, int width, int height) {
  // With y fixed at 0 the screens are aligned by their top edges in Qt's pixels, so screens of
  // different heights have different bottom edges after the flip.
  return {{"name", name}, {"x", x}, {"y", 0}, {"width", width}, {"height", height},
          {"logicalDpi", 96}, {"logicalBaseDpi", 96}, {"dpr", 1}};
}

// Replaces the offscreen platform's screens at run time.
void setScreens(const QJsonArray& screens) {
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  ASSERT_NE(native, nullptr);
  using Set = void (*)(const QJsonObject&, QPlatformNativeInterface*);
  // The plugin hands out the function as an untyped pointer, so Set must match its real signature
  // exactly; the compiler cannot check it.
  auto set = reinterpret_cast<Set>(native->nativeResourceForIntegration("setConfiguration"));
  ASSERT_NE(set, nullptr) << "the offscreen platform cannot change its screens";
  set(QJsonObject{{"screens", screens}}, native);
}

class QtDisplaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) GTEST_SKIP() << "needs the offscreen platform";
    setScreens(QJsonArray{screen("A", 0, 1440, 900), screen("B", 1440, 1920, 1080)});
    // Lets the change be delivered before the test builds its own QtDisplays, so that a test
    // counts only the changes it makes itself.
    test::settle();
  }
  void TearDown() override {
    // TearDown runs even after SetUp skipped the test, so the platform is checked again before the
    // screens are put back for the next test.
    if (QGuiApplication::platformName() == QLatin1String("offscreen"))
      setScreens(QJsonArray{screen("A", 0, 1440, 900), screen("B", 1440, 1920, 1080)});
  }
};

TEST_F(QtDisplaysTest, ReportsThePrimaryFirstInScreenCoordinates) {
  platform::QtDisplays displays;
  const std::vector<platform::Display> all = displays.displays();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0], (platform::Display{"A", {0, 0, 1440, 900}, {0, 0, 1440, 900}}));
  // Top-aligned with A in Qt's pixels, so 180 lower than A's bottom edge.
  EXPECT_EQ(all[1], (platform::Display{"B", {1440, -180, 1920, 1080}, {1440, -180, 1920, 1080}}));
  EXPECT_TRUE(displays.isCompositing());

  QCursor::setPos(2000, 10);
  // The pointer is on B, but the flip still uses A's height: 900 - 10 - 1 = 889.
  EXPECT_EQ(displays.mouseLocation(), (ScreenPoint{2000, 889}));
}

TEST_F(QtDisplaysTest, OneQueuedChangePerTurnWhenScreensChangeOrGo) {
  platform::QtDisplays displays;
  QSignalSpy changed(&displays, &platform::Displays::changed);

  // B's width and height both change here, and still one signal is expected.
  setScreens(QJsonArray{screen("A", 0, 1440, 900), screen("B", 1440, 1280, 1024)});
  EXPECT_EQ(changed.count(), 0) << "delivered on a later turn, never from inside the change";
  test::settle();
  EXPECT_EQ(changed.count(), 1);
  // The shorter B is still top-aligned with A, so its bottom edge is at 900 - 1024 = -124.
  EXPECT_EQ(displays.displays().at(1).frame, (ScreenRect{1440, -124, 1280, 1024}));

  setScreens(QJsonArray{screen("A", 0, 1440, 900)});
  test::settle();
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(displays.displays().size(), 1u);

  setScreens(QJsonArray{screen("A", 0, 1440, 900), screen("C", -1920, 1920, 1080)});
  test::settle();
  EXPECT_EQ(changed.count(), 3);
  ASSERT_EQ(displays.displays().size(), 2u);
  // C lies to the left of A yet comes second: the primary display leads the list, whatever the x
  // positions.
  EXPECT_EQ(displays.displays().at(1).name, "C");
}

}  // namespace
}  // namespace sorvane
