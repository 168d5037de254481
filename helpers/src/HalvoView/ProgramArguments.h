#pragma once
// The program's command line as the caller gave it. QApplication removes the options it knows ("-style",
// "-reverse", ...) from argv, so this is read before the application object exists.

#include <QStringList>

namespace halvo {

class ProgramArguments {
 public:
  static QStringList fromArgv(int argc, const char* const* argv);
};

}  // namespace halvo
