#pragma once
// The Qt application object of a test program: made on first use under the program's name and kept until the
// process ends, since Qt allows one per process and tests of a suite share it.
//
//   static void SetUpTestSuite() { halvo::test::makeApplication<QApplication>("helpers_update_test"); }

#include <QCoreApplication>

#include <string>

namespace halvo::test {

// Makes an `Application` (QCoreApplication, QGuiApplication or QApplication) unless one exists already.
template <class Application = QCoreApplication>
void makeApplication(const char* programName) {
  if (QCoreApplication::instance()) return;
  static int argc = 1;
  static std::string name(programName);
  static char* argv[] = {name.data(), nullptr};
  new Application(argc, argv);
}

}  // namespace halvo::test
