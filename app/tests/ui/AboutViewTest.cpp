// The About view offscreen: the version row with and without the environment badge, the entries it leaves out when
// the bundle or the device lacks them, and the copy button's feedback on a manual clock.
#include "src/ui/setup/AboutView.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/ManualScheduler.h"

#include "UiFixture.h"

#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using namespace std::chrono_literals;

// Sixty-four characters, used both as the default user ID and as the expected label and clipboard
// text, so a shortened or reformatted ID would fail the comparisons.
const QString kId = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

// Tests keep their views as locals, which are destroyed before the fixture's members; the copy
// closure reaches `copied` through the fixture and so stays valid for as long as a view can call
// it.
class About : public ::testing::Test {
 protected:
  // The defaults give a production view with a user ID and no icon. Bundle entries must be changed
  // before this call, since the view is built from the bundle as it stands then.
  std::unique_ptr<AboutView> makeView(const QString& environment = QStringLiteral("pro"),
                                      std::optional<QString> userId = kId, QIcon icon = QIcon()) {
    return std::make_unique<AboutView>(
        AboutView::Content{icon, QStringLiteral("Sorvane Pro"), bundle, environment, userId},
        [this](const QString& text) { copied << text; }, scheduler);
  }
  static QString text(const AboutView& view, const char* name) {
    auto* found = view.findChild<QLabel*>(QString::fromLatin1(name));
    return found ? found->text() : QStringLiteral("<none>");
  }

  // Version "1.2" and build "34" are joined by the view into "Version 1.2 (34)".
  platform::FakeBundleInfo bundle{{{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                                   {QStringLiteral("CFBundleVersion"), QStringLiteral("34")},
                                   {QStringLiteral("NSHumanReadableCopyright"), QStringLiteral("© 2026 Sorvane")}}};
  platform::ManualScheduler scheduler;
  QStringList copied;
};

// The comparison with "pro" is case-sensitive: "Pro" still gets a badge, and the badge text is the
// environment in capitals, here "PRO".
TEST_F(About, TheVersionRowCarriesABadgeForEveryEnvironmentButProductionExactly) {
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("pro"), QStringLiteral("<none>")},
      {QStringLiteral("staging"), QStringLiteral("STAGING")},
      {QStringLiteral("unknown"), QStringLiteral("UNKNOWN")},
      {QStringLiteral("Pro"), QStringLiteral("PRO")},
  };
  for (const auto& [environment, badge] : cases) {
    auto view = makeView(environment);
    EXPECT_EQ(text(*view, "versionText"), QStringLiteral("Version 1.2 (34)")) << environment.toStdString();
    EXPECT_EQ(text(*view, "environmentBadge"), badge) << environment.toStdString();
  }
  EXPECT_EQ(text(*makeView(), "productName"), QStringLiteral("Sorvane Pro"));
  EXPECT_EQ(text(*makeView(), "copyrightText"), QStringLiteral("© 2026 Sorvane"));
}

TEST_F(About, EntriesTheBundleOrTheDeviceLacksAreLeftOut) {
  // A build number that is not a text leaves the version out; the badge stays.
  bundle.set(QStringLiteral("CFBundleVersion"), qint64(34));
  bundle.set(QStringLiteral("NSHumanReadableCopyright"), QString());
  auto view = makeView(QStringLiteral("staging"), std::nullopt);
  EXPECT_EQ(text(*view, "versionText"), QStringLiteral("<none>"));
  EXPECT_EQ(text(*view, "environmentBadge"), QStringLiteral("STAGING"));
  EXPECT_EQ(text(*view, "copyrightText"), QStringLiteral("<none>"));
  EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("userIdBlock")), nullptr);
  // Searched without a name, so no tool button at all may remain once the user ID is absent.
  EXPECT_EQ(view->findChild<QToolButton*>(), nullptr);
  EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("appIcon")), nullptr) << "no icon given";
  // The view keeps its fixed size even with most of its entries left out.
  EXPECT_EQ(view->size(), AboutView::kSize);

  bundle.set(QStringLiteral("NSHumanReadableCopyright"), qint64(2026));
  EXPECT_EQ(text(*makeView(), "copyrightText"), QStringLiteral("<none>"));

  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::blue);
  // The temporary view lives until the end of the full expression, so the pointer is compared
  // while its label still exists.
  EXPECT_NE(makeView(QStringLiteral("pro"), kId, QIcon(pixmap))->findChild<QLabel*>(QStringLiteral("appIcon")),
            nullptr);
}

// The clicks fall at 0, 500 and 1000 ms, so the feedback must end at 2500 ms. A reset left over
// from the first click would fire at 1500 ms and clear it too early.
TEST_F(About, CopyFeedbackHoldsUntilOneAndAHalfSecondsAfterTheLastOfThreeClicks) {
  auto view = makeView();
  EXPECT_EQ(text(*view, "userIdText"), kId);
  auto* button = view->findChild<QToolButton*>(QStringLiteral("copyUserIdButton"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->toolTip(), QStringLiteral("Copy user ID"));
  for (int click = 0; click < 3; ++click) {
    if (click > 0) scheduler.advance(500ms);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(view->didCopyUserId());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Copied"));
  }
  EXPECT_EQ(copied, QStringList(3, kId)) << "exactly the ID, once per click";
  // Each click replaces the pending reset instead of adding another one.
  EXPECT_EQ(scheduler.pendingCount(), 1u) << "one reset pending";
  // This reaches 2499 ms, the last moment at which the feedback must still show; the next
  // millisecond ends it.
  scheduler.advance(1499ms);
  EXPECT_TRUE(view->didCopyUserId());
  scheduler.advance(1ms);
  EXPECT_FALSE(view->didCopyUserId());
  EXPECT_EQ(button->toolTip(), QStringLiteral("Copy user ID"));
  EXPECT_EQ(scheduler.pendingCount(), 0u);
}

}  // namespace
}  // namespace sorvane
