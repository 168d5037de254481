#pragma once
// The updater's flow: read the address from the hand-over file, run the download facade, quit with its result.

#include "HalvoDownload/HalvoFileDownload.h"

#include <QObject>
#include <QString>

#include <memory>

namespace halvo {

class Workspace;

class AppDelegate : public QObject, public HalvoFileDownloadDelegate {
  Q_OBJECT

 public:
  // The exit status when there is no usable instruction: a program without a window cannot be quit by the user.
  static constexpr int kNoInstructionExitCode = 1;

  explicit AppDelegate(QString handOverPath, Workspace* workspace = nullptr);
  ~AppDelegate() override;

  // Reads the instruction and starts the download; false when there is no usable instruction.
  bool applicationDidFinishLaunching();
  void fileDownloadProc(const QString& url);
  void didFinishFileDownload(int32_t resultCode) override;
  void terminateApplication();

 private:
  QString handOverPath_;
  Workspace* workspace_;
  std::unique_ptr<HalvoFileDownload> fileDownload_;
};

}  // namespace halvo
