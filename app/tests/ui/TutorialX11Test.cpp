// The tutorial window on a private X server (Xvfb, openbox): the key-window reports as the window manager hands the
// keyboard around (true, false, and false once more at the close, and nothing after it), the close on the welcome
// page reporting false, keys typed with xdotool landing in the practice box that took the focus, and Return on the
// last page ("Start dictating") closing the window and reporting true.
#include "src/ui/setup/TutorialView.h"
#include "src/ui/setup/TutorialWindowController.h"

#include "platform/fake/ManualScheduler.h"
#include "platform/fake/MemoryUserDefaults.h"

#include "X11WindowTest.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace sorvane {
namespace {

using x11test::waitUntil;

void xdotool(const std::string& args) {
  int status = -1;
  x11test::session->run("timeout 10 xdotool " + args, &status);
  ASSERT_EQ(status, 0) << "xdotool " << args;
}

class TutorialX11 : public ::testing::Test {
 protected:
  TutorialX11() : bar(scheduler, true), controller(std::make_unique<TutorialWindowController>(&bar, defaults, scheduler)) {
    controller->onKeyWindowChange = [this](bool isKey) { keyReports.push_back(isKey); };
    controller->onClose = [this](bool completed) { closeReports.push_back(completed); };
    controller->buildWindow();
  }
  QWidget* window() { return controller->window(); }
  // Shows the window and waits until the window manager has given it the keyboard.
  void showActive() {
    window()->show();
    window()->raise();
    window()->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); })) << "the tutorial became active";
  }

  platform::MemoryUserDefaults defaults;
  platform::ManualScheduler scheduler;
  VoiceBarState bar;
  std::unique_ptr<TutorialWindowController> controller;
  std::vector<bool> keyReports;
  std::vector<bool> closeReports;
};

TEST_F(TutorialX11, KeyWindowReportsTrueFalseFalseAndTheWelcomeCloseReportsFalse) {
  showActive();
  QWidget other;
  other.setWindowTitle(QStringLiteral("Other window"));
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return other.isActiveWindow() && !window()->isActiveWindow(); }));
  ASSERT_TRUE(waitUntil([&] { return keyReports.size() == 2; })) << keyReports.size();
  window()->close();
  EXPECT_EQ(keyReports, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(closeReports, (std::vector<bool>{false}));

  // Detached: the window shown and activated again reaches the controller no more.
  window()->show();
  window()->activateWindow();
  ASSERT_TRUE(waitUntil([&] { return window()->isActiveWindow(); }));
  window()->close();
  x11test::pump();
  EXPECT_EQ(keyReports.size(), 3u);
  EXPECT_EQ(closeReports.size(), 1u);
}

TEST_F(TutorialX11, TypedKeysLandInThePracticeBoxAndReturnOnTheLastPageFinishes) {
  showActive();
  xdotool("key Return");
  ASSERT_TRUE(waitUntil([&] { return controller->model().step() == TutorialStep::pushToTalk; }));
  xdotool("type --delay 20 hello");
  ASSERT_TRUE(waitUntil([&] { return controller->model().pushToTalkText() == "hello"; }))
      << controller->model().pushToTalkText().toStdString();

  TutorialModel& model = controller->model();
  while (!model.isLast()) model.skip();
  x11test::pump();
  ASSERT_EQ(controller->view()->mainButton()->text(), "Start dictating");
  xdotool("key Return");
  ASSERT_TRUE(waitUntil([&] { return !closeReports.empty(); }));
  EXPECT_EQ(closeReports, (std::vector<bool>{true}));
  EXPECT_FALSE(window()->isVisible());
  EXPECT_EQ(keyReports.back(), false);
}

}  // namespace
}  // namespace sorvane

int main(int argc, char** argv) { return sorvane::x11test::runTests(argc, argv); }
