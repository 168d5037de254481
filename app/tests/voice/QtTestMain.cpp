// Test entry for the voice tests: a QCoreApplication on the main thread, so that coroutines, queued calls and
// timers have an event loop to run on.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
