// Each first-run window, shown once, holds painted content: a grab of it has text and controls, not one flat fill.
#include "src/ui/setup/AboutView.h"
#include "src/ui/setup/SetupWindowController.h"
#include "src/ui/setup/UsageConsentWindowController.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "UiFixture.h"

#include <QImage>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

// The number of distinct colours in the window's picture, up to `enough`.
int colours(QWidget* window, int enough = 8) {
  // grab() renders the widget and its children into a pixmap, so the result does not depend on
  // what covers the window on the screen.
  const QImage image = window->grab().toImage();
  QSet<QRgb> seen;
  // Sampling every second pixel in both directions is enough for text and controls. Both loops
  // stop once `enough` colours are seen, so the result never exceeds it; a flat fill gives 1.
  for (int y = 0; y < image.height() && seen.size() < enough; y += 2)
    for (int x = 0; x < image.width() && seen.size() < enough; x += 2) seen.insert(image.pixel(x, y));
  return int(seen.size());
}

TEST(FirstRunWindows, EachShownWindowHoldsPaintedContent) {
  platform::MemoryUserDefaults defaults;
  platform::FakePermissionProbe probe;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;

  // The wizard opens on the page after the stored one, so 0 shows the accessibility page. The
  // value is stored before the controller is built over the same defaults, and each controller is
  // gone before the next turn.
  for (const qint64 completed : {qint64(-1), qint64(0), qint64(2)}) {
    defaults.setInteger(QStringLiteral("setup.completedPage"), completed);
    SetupWindowController setup(
        std::make_unique<SetupViewModel>(defaults,
                                         delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}),
        [] {});
    setup.show();
    setup.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(setup.window()));
    // 8 is also the cap in colours(), so this passes exactly when the count reached its limit.
    EXPECT_GE(colours(setup.window()), 8) << "setup page after " << completed;
  }

  UsageConsentWindowController consent;
  // The answer is ignored: the window only has to be shown, and no button is clicked.
  consent.show([](bool) {});
  consent.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(consent.window()));
  EXPECT_GE(colours(consent.window()), 8) << "consent";

  const platform::FakeBundleInfo bundle({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                                         {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
  // A user ID of 64 characters fills its field as a full-length one would.
  AboutView about(AboutView::Content{QIcon(), QStringLiteral("Sorvane"), bundle, QStringLiteral("staging"),
                                     QString(64, QLatin1Char('d'))},
                  [](const QString&) {}, scheduler);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  EXPECT_GE(colours(&about), 8) << "About";
}

}  // namespace
}  // namespace sorvane
