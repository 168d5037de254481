#pragma once
// A Workspace that records every call and answers with scripted results, for tests.

#include "Common/Workspace.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace halvo {

class FakeWorkspace final : public Workspace {
 public:
  enum class Operation { Launch, OpenAndWait, OpenFile, ShowInFileBrowser };
  struct Call {
    Operation operation;
    QString bundlePath;
    QStringList arguments;
  };

  HalvoExpected<qint64> launchApplication(const QString& bundlePath, const QStringList& arguments) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::Launch, bundlePath, arguments});
    if (launchError) return fail(*launchError);
    return launchPid;
  }

  HalvoExpected<int> openApplicationAndWait(const QString& bundlePath, const QStringList& arguments) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::OpenAndWait, bundlePath, arguments});
    if (onOpenAndWait) onOpenAndWait(bundlePath, arguments);
    if (openError) return fail(*openError);
    return exitStatus;
  }

  HalvoExpected<void> openFile(const QString& path) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::OpenFile, path, {}});
    if (fileError) return fail(*fileError);
    return {};
  }

  HalvoExpected<void> showInFileBrowser(const QString& path) override {
    std::lock_guard lock(mutex_);
    calls_.push_back({Operation::ShowInFileBrowser, path, {}});
    if (fileError) return fail(*fileError);
    return {};
  }

  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Scripted answers; set before the code under test runs.
  qint64 launchPid = 4242;
  int exitStatus = 0;
  std::optional<HalvoError> launchError;
  std::optional<HalvoError> openError;
  std::optional<HalvoError> fileError;  // answer of openFile and showInFileBrowser
  // Runs while the "program" is open, e.g. to write the answer file it would write.
  std::function<void(const QString& bundlePath, const QStringList& arguments)> onOpenAndWait;

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

}  // namespace halvo
