#pragma once
// The program's entry: the single-instance check, then the application delegate on a QApplication.

namespace sorvane {

class AppEntry {
 public:
  // Runs the application and returns when it ends. A second copy asks the running one to show itself and returns
  // at once without showing anything.
  static void run(int argc, char** argv);
};

}  // namespace sorvane
