#pragma once
// Workspace on Linux. A detached start uses QProcess::startDetached (a double fork: the program is adopted by init or
// the session's subreaper and never becomes our zombie); a waited start is posix_spawn and waitpid.

#include "Common/Workspace.h"

namespace halvo {

class LinuxWorkspace final : public Workspace {
 public:
  HalvoExpected<qint64> launchApplication(const QString& bundlePath, const QStringList& arguments) override;
  HalvoExpected<int> openApplicationAndWait(const QString& bundlePath, const QStringList& arguments) override;
  HalvoExpected<void> openFile(const QString& path) override;
  HalvoExpected<void> showInFileBrowser(const QString& path) override;

  static constexpr int kFileManagerTimeoutMs = 5000;
};

}  // namespace halvo
