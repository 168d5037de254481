// The window tests run on one QApplication. Unless the environment names a platform, it is the offscreen platform
// with two screens side by side (two-screens.json): "A" 1440 x 900 at (0, 0) and "B" 1920 x 1080 at (1440, 0).
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" SORVANE_UI_TEST_SCREENS);
  qputenv("QT_QPA_OFFSCREEN_NO_GLX", "1");  // the offscreen platform must not open an X display of its own
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
