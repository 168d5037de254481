#pragma once
// Starting other programs of the suite by their application bundle, and opening files for the user: the bundle's executable
// (Contents/bin/<CFBundleExecutable>) runs directly, without a shell, with exactly the given arguments and this
// process's environment and standard streams (standard input from /dev/null).
//
// Thread-safety: implementations may be called from any thread.

#include "Common/HalvoError.h"

#include <QString>
#include <QStringList>

namespace halvo {

class Workspace {
 public:
  virtual ~Workspace() = default;

  // Starts the program and returns at once with its process id; the program is not this process's child (no
  // zombie is left behind).
  virtual HalvoExpected<qint64> launchApplication(const QString& bundlePath, const QStringList& arguments) = 0;

  // Starts the program and waits until it has ended; its exit status. A program ended by a signal is an error.
  virtual HalvoExpected<int> openApplicationAndWait(const QString& bundlePath, const QStringList& arguments) = 0;

  // Opens a file or folder with xdg-open (the desktop's default application), started detached; a folder, also one
  // whose name ends in ".app", opens in the file manager and is never started as a program (only launchApplication
  // starts a bundle). Returns once the opener has started.
  virtual HalvoExpected<void> openFile(const QString& path) = 0;

  // Shows the item selected in a file-browser window of its folder: org.freedesktop.FileManager1.ShowItems on the
  // session bus; when no file manager answers there, xdg-open on the folder.
  virtual HalvoExpected<void> showInFileBrowser(const QString& path) = 0;

  // The workspace of this platform; created on first use, never destroyed.
  static Workspace& standard();
};

}  // namespace halvo
