// The update prompt's windows offscreen: both forms answer through their buttons and close, an unknown name makes
// no window, and LinkButton draws its title in the link colour.

#include "HalvoView/LinkButton.h"
#include "HalvoView/LocalWindowController.h"

#include "Halvo/HalvoViewOutputFile.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

namespace halvo {
namespace {

// Drives the prompt's windows inside one process through the controller, with the answer file as
// the channel between them and the tests: a button or key press writes a code there and the test
// reads it back. The fixture clears that file before and after each test, so an old answer cannot
// pass for a new one. One application object, made before the first window, serves the whole
// suite. One test starts the built program as a child instead, and it inherits the environment set
// here; the last one counts pixels.
class PromptWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The platform plugin is picked when the QApplication is constructed, so this has to be set
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-background-networking");
    // QApplication keeps a reference to argc and points into argv for as long as it lives, so both
    // are static and outlast this function.
    static int argc = 1;
    static char name[] = "helpers_halvoview_window_test";
    static char* argv[] = {name, nullptr};
    // Qt takes this attribute into account only if it is set before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (!QCoreApplication::instance()) new QApplication(argc, argv);
  }
  void SetUp() override { HalvoViewOutputFile::removeAnswerFiles(); }
  void TearDown() override { HalvoViewOutputFile::removeAnswerFiles(); }
};

TEST_F(PromptWindow, ButtonsAnswerAndCloseTheWindow) {
  struct Case {
    const char* window;
    const char* button;
    QByteArray answer;
  };
  // The code belongs to the button and not to the form: 10 for update and 2 for cancel in both
  // windows.
  const Case cases[] = {
      {"LocalUpdateWindow", "updateButton", "10"},
      {"LocalUpdateWindow", "cancelButton", "2"},
      {"SimpleLocalUpdateWindow", "updateButton", "10"},
      {"SimpleLocalUpdateWindow", "cancelButton", "2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.window) + " " + c.button);
    LocalWindowController controller;
    controller.showLocalWindow({c.window});
    QWidget* window = controller.localWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Compares two booleans, so the page view must be present in the full form and absent from the
    // simple one.
    EXPECT_EQ(window->findChild<QWidget*>("webView") != nullptr, std::string(c.window) == "LocalUpdateWindow");
    auto* button = window->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    // click() returns after the handlers have run; the window must be hidden and the answer
    // written by now, with no event loop turn in between.
    EXPECT_FALSE(window->isVisible());
    QFile answer(HalvoViewOutputFile::kOutputPath);
    ASSERT_TRUE(answer.open(QIODevice::ReadOnly));
    EXPECT_EQ(answer.readAll(), c.answer);
    // SetUp and TearDown run once per test, not per case, so without this the next case could read
    // this answer.
    HalvoViewOutputFile::removeAnswerFiles();
  }
}

// Return answers "Update" only while the prompt is the active window (the program test covers the prompt opening
// behind other windows under X).
TEST_F(PromptWindow, ReturnAnswersOnlyWhileThePromptIsActive) {
  // Polls up to 500 times with 10 ms of event processing between tries, about 5 s, because
  // activation arrives as an event.
  auto waitFor = [](const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
  };
  LocalWindowController controller;
  controller.showLocalWindow({"SimpleLocalUpdateWindow"});
  QWidget* window = controller.localWindow();
  ASSERT_NE(window, nullptr);
  QWidget other;  // the window the user is typing in
  other.show();
  other.activateWindow();
  ASSERT_TRUE(waitFor([&] { return other.isActiveWindow() && !window->isActiveWindow(); }));
  // The key goes straight to this widget whichever window is active, so ignoring it has to be the
  // prompt's own doing.
  QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Return);
  EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kOutputPath)) << "Return answered an inactive prompt";

  window->activateWindow();
  ASSERT_TRUE(waitFor([&] { return window->isActiveWindow(); }));
  QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return QFile::exists(HalvoViewOutputFile::kOutputPath); }));
  EXPECT_EQ(HalvoViewOutputFile::loadOutputFile(), QStringLiteral("10"));
}

TEST_F(PromptWindow, UnknownNameMakesNoWindow) {
  // The last name differs from a real one only in case, so it shows that names match
  // case-sensitively.
  for (const QStringList& elements : {QStringList{"NoSuchWindow"}, QStringList{""}, QStringList{"localupdatewindow"}}) {
    LocalWindowController controller;
    controller.showLocalWindow(elements);
    EXPECT_EQ(controller.localWindow(), nullptr);
  }
}

// The program itself, offscreen: without an argument, or with a name that has no window, it ends at once and
// answers nothing (a caller waits for it to end).
TEST_F(PromptWindow, ProgramWithoutAWindowEnds) {
  for (const QStringList& arguments : {QStringList{}, QStringList{"NoSuchWindow,x"}}) {
    SCOPED_TRACE(arguments.join(' ').toStdString());
    QProcess program;
    program.start(QStringLiteral(HALVO_TEST_HALVOVIEW_BUNDLE "/Contents/bin/HalvoView"), arguments);
    ASSERT_TRUE(program.waitForStarted(10000));
    if (!program.waitForFinished(60000)) {
      program.kill();
      program.waitForFinished(5000);
      FAIL() << "still running";
    }
    // Rules out a crash only; the exit code itself is not checked.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_FALSE(QFile::exists(HalvoViewOutputFile::kOutputPath));
  }
}

// Counts pixels of exactly this colour.
int pixelsOf(const QImage& image, QRgb colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    // The mask drops the alpha byte, and each match adds 1 because the comparison converts to 0 or
    // 1.
    for (int x = 0; x < image.width(); ++x) count += (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff);
  }
  return count;
}

TEST_F(PromptWindow, LinkButtonDrawsItsTitleInTheLinkColour) {
  QPalette palette;
  palette.setColor(QPalette::Link, QColor(255, 0, 0));
  palette.setColor(QPalette::ButtonText, QColor(0, 0, 0));
  const auto render = [&](QPushButton& button, const QString& title) {
    button.setPalette(palette);
    button.setText(title);
    button.resize(160, 40);
    return button.grab().toImage();
  };
  LinkButton link;
  QPushButton plain;
  LinkButton untitled;
  // Smoothed glyph edges blend with the background and do not count, so the bound is low.
  EXPECT_GT(pixelsOf(render(link, "Release notes"), qRgb(255, 0, 0)), 10);
  EXPECT_EQ(pixelsOf(render(plain, "Release notes"), qRgb(255, 0, 0)), 0);
  // With no title there must be no red at all, which ties the red pixels above to the text and not
  // to the frame.
  EXPECT_EQ(pixelsOf(render(untitled, ""), qRgb(255, 0, 0)), 0);
}

}  // namespace
}  // namespace halvo
