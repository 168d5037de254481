#pragma once
// Starting other programs of the suite by their application bundle: the bundle's executable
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

  // The workspace of this platform; created on first use, never destroyed.
  static Workspace& standard();
};

}  // namespace halvo
