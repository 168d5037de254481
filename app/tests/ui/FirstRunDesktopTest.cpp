// The first-run windows on a private desktop (Xvfb, openbox, a session bus with the accessibility bus) through the
// real permission probe: the accessibility grant reads "Allowed" one poll after the bus is switched on; against a
// sound server that serves only clients with its cookie, the microphone card asks for access while the cookie is
// wrong and reads "Allowed" one poll after it is right; About's copy puts exactly the user ID on CLIPBOARD; and the
// setup window moves when its background is dragged.
#include "src/delivery/ClipboardService.h"
#include "src/ui/setup/AboutView.h"
#include "src/ui/setup/SetupViewModel.h"
#include "src/ui/setup/SetupWindowController.h"
#include "platform/fake/FakeAlerts.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/LinuxPermissionProbe.h"
#include "platform/linux/PulseContext.h"
#include "platform/linux/QtClipboard.h"
#include "platform/linux/XTestKeySender.h"

#include "PulseDaemon.h"
#include "X11WindowTest.h"

#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace sorvane {
namespace {

using namespace std::chrono_literals;
using namespace x11test;

const QString kCompletedPage = QStringLiteral("setup.completedPage");

class FirstRunDesktop : public ::testing::Test {
 protected:
  // The wizard over `probe`, opened on the page after `completedPage`.
  std::unique_ptr<SetupWindowController> wizard(platform::PermissionProbe& probe, int completedPage) {
    defaults.setInteger(kCompletedPage, completedPage);
    auto controller = std::make_unique<SetupWindowController>(
        std::make_unique<SetupViewModel>(defaults,
                                         delivery::PermissionService::Platform{probe, panels, loginItems, scheduler}),
        [] {});
    controller->show();
    controller->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
    return controller;
  }
  static QPushButton* grantButton(QWidget* window) {
    // The page being replaced waits for its deletion hidden: look among the visible ones.
    for (QPushButton* button : window->findChildren<QPushButton*>(QStringLiteral("setupGrant")))
      if (button->isVisibleTo(window)) return button;
    return nullptr;
  }
  // Whether the page's grant button says `text` after the next poll, 0.5 s on. The poll's answer and the page it
  // brings may take a few turns of the event loop (the old page waits for its deletion hidden, the new one is not
  // shown yet); no further poll comes meanwhile, since only `scheduler` runs them.
  ::testing::AssertionResult saysAfterOnePoll(QWidget* window, const QString& text) {
    scheduler.advance(500ms);
    QString seen;
    waitUntil([&] {
      QPushButton* button = grantButton(window);
      seen = button ? button->text() : QStringLiteral("(no grant button)");
      return seen == text;
    }, 5s);
    if (seen == text) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the grant button says \"" << seen.toStdString() << "\"";
  }

  platform::MemoryUserDefaults defaults;
  platform::FakeSettingsPanelOpener panels;
  platform::FakeLoginItems loginItems;
  platform::ManualScheduler scheduler;
};

TEST_F(FirstRunDesktop, SwitchingTheAccessibilityBusOnReadsAllowedWithinOnePoll) {
  run("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set "
      "string:org.a11y.Status string:IsEnabled variant:boolean:false");
  platform::LinuxPermissionProbe probe;
  auto controller = wizard(probe, 0);
  ASSERT_EQ(controller->viewModel().currentPage(), SetupPage::accessibility);
  QPushButton* grant = grantButton(controller->window());
  ASSERT_NE(grant, nullptr);
  EXPECT_EQ(grant->text(), QStringLiteral("Grant Permission"));
  EXPECT_TRUE(saysAfterOnePoll(controller->window(), QStringLiteral("Grant Permission")))
      << "nothing polls before the click";
  QTest::mouseClick(grant, Qt::LeftButton);  // switches the bus's accessibility on, then opens the page
  EXPECT_TRUE(saysAfterOnePoll(controller->window(), QStringLiteral("Allowed")));
  EXPECT_EQ(panels.opened, std::vector<platform::SettingsPanel>{platform::SettingsPanel::accessibility});
}

TEST_F(FirstRunDesktop, TheMicrophoneCardFollowsWhetherTheSoundServerAcceptsOurCookie) {
  testkit::PulseDaemon server({.cookieOnly = true});
  const std::string wrong = server.dir() + "/wrong-cookie";
  {
    std::ofstream out(wrong, std::ios::binary);
    out << std::string(256, 'x');
  }
  ::setenv("PULSE_COOKIE", wrong.c_str(), 1);
  std::shared_ptr<platform::PulseContext> pulse = platform::PulseContext::create("Sorvane test");
  platform::LinuxPermissionProbe probe({}, pulse);
  auto controller = wizard(probe, 1);
  ASSERT_EQ(controller->viewModel().currentPage(), SetupPage::microphone);
  QPushButton* grant = grantButton(controller->window());
  ASSERT_NE(grant, nullptr);
  EXPECT_EQ(grant->text(), QStringLiteral("Allow Access")) << "a refused client is denied";
  QTest::mouseClick(grant, Qt::LeftButton);
  EXPECT_EQ(panels.opened, std::vector<platform::SettingsPanel>{platform::SettingsPanel::microphone});
  EXPECT_TRUE(saysAfterOnePoll(controller->window(), QStringLiteral("Allow Access")));
  ::setenv("PULSE_COOKIE", server.cookie().c_str(), 1);
  EXPECT_TRUE(saysAfterOnePoll(controller->window(), QStringLiteral("Allowed")));
  ::unsetenv("PULSE_COOKIE");
}

TEST_F(FirstRunDesktop, AboutsCopyPutsExactlyTheUserIdOnTheClipboard) {
  platform::QtClipboard clipboard;
  platform::SyntheticInputGuard guard;
  platform::XTestKeySender keys(guard);
  platform::LinuxPermissionProbe probe;
  platform::FakeAlerts alerts;
  delivery::ClipboardService service({clipboard, keys, probe, alerts, panels, scheduler});
  const platform::FakeBundleInfo bundle({{QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.2")},
                                         {QStringLiteral("CFBundleVersion"), QStringLiteral("34")}});
  QString userId;
  for (int i = 0; i < 64; ++i) userId += QLatin1Char("0123456789abcdef"[(i * 7) % 16]);
  AboutView about(AboutView::Content{QIcon(), QStringLiteral("Sorvane"), bundle, QStringLiteral("production"), userId},
                  [&](const QString& text) { service.copy(text); }, scheduler);
  about.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
  auto* copy = about.findChild<QToolButton*>(QStringLiteral("copyUserIdButton"));
  ASSERT_NE(copy, nullptr);
  QTest::mouseClick(copy, Qt::LeftButton);
  // xclip asks this process for the text: its event loop must keep turning meanwhile.
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  ASSERT_TRUE(waitUntil([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_EQ(xclip.readAllStandardOutput(), userId.toUtf8());
}

TEST_F(FirstRunDesktop, DraggingTheSetupWindowsBackgroundMovesIt) {
  platform::LinuxPermissionProbe probe;
  auto controller = wizard(probe, -1);
  QWidget* window = controller->window();
  window->move(100, 100);
  ASSERT_TRUE(waitUntil([&] { return window->frameGeometry().topLeft() == QPoint(100, 100); }));
  const QPoint before = window->frameGeometry().topLeft();
  // Empty space near the window's top-left corner, inside the content.
  const QPoint from = window->mapToGlobal(QPoint(12, 12));
  run("xdotool mousemove " + std::to_string(from.x()) + " " + std::to_string(from.y()) + " mousedown 1");
  pump();
  run("xdotool mousemove " + std::to_string(from.x() + 40) + " " + std::to_string(from.y() + 30) + " sleep 0.1 mousemove " +
      std::to_string(from.x() + 80) + " " + std::to_string(from.y() + 60) + " sleep 0.1 mouseup 1");
  EXPECT_TRUE(waitUntil([&] { return window->frameGeometry().topLeft() - before == QPoint(80, 60); }))
      << "frame at " << window->frameGeometry().x() << "," << window->frameGeometry().y();
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) {
  return sorvane::x11test::runTests(argc, argv, {.dbus = true, .accessibility = true});
}
