// Update.app: downloads and opens the update named in the hand-over file, then quits. Command-line arguments are
// not read (Qt takes its own options).

#include "HalvoUpdate/AppDelegate.h"
#include "HalvoUpdate/HalvoUpdateCombinationFile.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Alerts and the progress window come and go; the program ends when the download's result arrives.
  QApplication::setQuitOnLastWindowClosed(false);
  halvo::AppDelegate delegate(halvo::HalvoUpdateCombinationFile::kPath);
  QTimer::singleShot(0, &delegate, [&delegate] {
    if (!delegate.applicationDidFinishLaunching()) QCoreApplication::exit(halvo::AppDelegate::kNoInstructionExitCode);
  });
  return QApplication::exec();
}
