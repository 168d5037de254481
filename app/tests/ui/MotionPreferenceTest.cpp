// The reduce-motion preference from a fake desktop portal on a private session bus: the portal's own key, GNOME's
// animation switch where the portal lacks it, no portal at all, and a live change that reaches the voice bar's
// state without a restart.
#include "src/ui/panels/FloatingWindowController.h"
#include "platform/fake/FakeDisplays.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/PortalMotionPreference.h"

#include "FakeSettingsPortal.h"
#include "XSession.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace sorvane {
namespace {

// Runs the portal-backed motion preference against a fake settings portal on a private bus, both
// living in this process on connections of their own. Values set on the portal travel over D-Bus
// to the preference, which reports through onChange and, in the last test, on to the voice bar.
// Answers arrive through the event loop, so the tests wait on a condition while events are
// processed. Starting values are put into the portal before the preference is made.
const QString kAppearance = QStringLiteral("org.freedesktop.appearance");
// The switch in this namespace has the opposite sense: enable-animations set to false asks for
// less motion.
const QString kGnome = QStringLiteral("org.gnome.desktop.interface");

// Events are processed while waiting because the D-Bus traffic is delivered on this thread; a
// plain sleep would hold back the very answer awaited. After five seconds it returns false, so a
// missing answer fails the caller's assertion instead of hanging.
bool waitUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 5000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class MotionPreferenceTest : public ::testing::Test {
 protected:
  // One bus serves the whole suite, so each test has to take its own connections off it again.
  static void SetUpTestSuite() { session = new testkit::XSession({.windowManager = false, .dbus = true, .xvfbArgs = {}}); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }

  // Qt keeps connections by name, so each one needs a name not in use. The name is noted for the
  // destructor.
  QDBusConnection connect(const QString& name) {
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(session->busAddress()), name);
    names_ << name;
    return bus;
  }
  // By now the portal and the preferences of the test body are gone. Closing the connections frees
  // names such as "portal" and "client1", which the next test opens again.
  ~MotionPreferenceTest() override {
    for (const QString& name : names_) QDBusConnection::disconnectFromBus(name);
  }

  // A preference over a fresh client connection, with its change count.
  std::unique_ptr<platform::PortalMotionPreference> preference(int& changes) {
    auto made = std::make_unique<platform::PortalMotionPreference>(connect(QStringLiteral("client%1").arg(++clients_)));
    // Set after construction, so an answer given inside the constructor would go uncounted; the
    // counts rely on answers coming with later events. The counter is held by reference and must
    // outlive the preference.
    made->onChange = [&changes] { ++changes; };
    return made;
  }

  static inline testkit::XSession* session = nullptr;
  QStringList names_;
  int clients_ = 0;
};

TEST_F(MotionPreferenceTest, ReadsThePortalsKeyThenGnomesSwitchAndWithoutAPortalReducesNothing) {
  int changes = 0;
  {
    // The inner block ends this preference before a portal appears, so it cannot add to the counts
    // below.
    auto none = preference(changes);
    QCoreApplication::processEvents();
    EXPECT_FALSE(none->reducesMotion()) << "no portal";
  }

  test::FakeSettingsPortal portal(connect(QStringLiteral("portal")));
  ASSERT_TRUE(portal.isRegistered());
  portal.set(kGnome, QStringLiteral("enable-animations"), false, false);
  changes = 0;
  auto gnome = preference(changes);
  ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));
  EXPECT_TRUE(gnome->reducesMotion()) << "GNOME's animations off";

  // The switch still says off while the portal's key says 0, so the two sources disagree and the
  // result shows which one decides.
  portal.set(kAppearance, QStringLiteral("reduced-motion"), 0u, false);
  changes = 0;
  auto both = preference(changes);
  ASSERT_TRUE(waitUntil([&] { return changes >= 2; }));
  EXPECT_FALSE(both->reducesMotion()) << "the portal's own key wins";
}

TEST_F(MotionPreferenceTest, AChangeReachesTheVoiceBarWithoutARestart) {
  test::FakeSettingsPortal portal(connect(QStringLiteral("portal")));
  ASSERT_TRUE(portal.isRegistered());
  portal.set(kAppearance, QStringLiteral("reduced-motion"), 0u, false);
  int changes = 0;
  auto motion = preference(changes);
  // The starting value has to arrive first, so that what follows is a live change and not the
  // first reading.
  ASSERT_TRUE(waitUntil([&] { return changes >= 1; }));

  platform::FakeDisplays displays({{"A", {0, 0, 1440, 900}, {0, 0, 1440, 875}}});
  platform::ManualScheduler scheduler;
  platform::MemoryUserDefaults defaults;
  AppSettings settings(defaults);
  FloatingWindowController bar(displays, scheduler, settings);
  bar.followMotionPreference(*motion);
  EXPECT_TRUE(bar.barState().allowsDecorativeMotion());

  // From 0 to 1 and back, so the bar must both stop its decorative motion and take it up again.
  portal.set(kAppearance, QStringLiteral("reduced-motion"), 1u);
  EXPECT_TRUE(waitUntil([&] { return !bar.barState().allowsDecorativeMotion(); }));
  portal.set(kAppearance, QStringLiteral("reduced-motion"), 0u);
  EXPECT_TRUE(waitUntil([&] { return bar.barState().allowsDecorativeMotion(); }));
}

}  // namespace
}  // namespace sorvane
