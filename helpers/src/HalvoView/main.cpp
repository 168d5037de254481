// HalvoView.app: the update prompt. One argument, a comma-separated list whose first element names the window;
// the answer goes to /tmp/halvoview-out.

#include "HalvoView/AppDelegate.h"
#include "HalvoView/ProgramArguments.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  const QStringList arguments = halvo::ProgramArguments::fromArgv(argc, argv);
  // The page view shares its GL contexts with the application's; this must be set before the application exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Closing the window without answering ends the program, so the waiting caller reads "no update".
  QApplication::setQuitOnLastWindowClosed(true);
  halvo::AppDelegate delegate;
  QTimer::singleShot(0, &delegate, [&] { delegate.applicationDidFinishLaunching(arguments); });
  return app.exec();
}
