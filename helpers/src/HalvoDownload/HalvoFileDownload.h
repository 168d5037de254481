#pragma once
// The entry of libHalvoDownload: downloads one file for the user, unpacks it where its extension asks for it and
// opens it, with a progress window and modal alerts, and reports one result to its delegate.
//
//   class Caller : public QObject, public halvo::HalvoFileDownloadDelegate {
//     void didFinishFileDownload(int32_t resultCode) override;   // 0, 1 or 2; see HalvoFileDownloadDelegate
//     std::unique_ptr<halvo::HalvoFileDownload> fileDownload_;    // kept until the result arrives
//   };
//   fileDownload_ = std::make_unique<halvo::HalvoFileDownload>(url, QString(), title, message, this);
//   fileDownload_->startDownload();
//
// By the extension of the address (lower case, compared exactly):
//   "zipx"  an application archive: saved into a new private temporary folder (0700) without asking, unpacked
//           there, and the first application bundle found at its top level (or in its single subfolder) is
//           started. Only an https address is accepted (certificates checked, no redirect to http); any other
//           address fails before a transfer.
//   "zip"   the save dialog; unpacked into the saved path without its extension, then that folder is opened.
//   "dmg"   the save dialog; the saved file is opened with its default application.
//   other   the save dialog; the saved file is shown in the file browser.
// Archives are unpacked by SafeUnzip: nothing is written outside the target folder.
//
// Needs a QApplication; create, start and destroy on the main thread. The delegate is called exactly once, queued
// on the main thread after the progress window has closed and any alert was dismissed. A delegate that is also a
// QObject is held weakly (a destroyed delegate gets no call); any other delegate must outlive this object.
// Destroying the object while a transfer runs abandons the transfer and reports nothing.

#include "HalvoDownload/DownloadViewControllerDelegate.h"
#include "HalvoDownload/HalvoDownloadExport.h"
#include "HalvoDownload/HalvoDownloadRequestDelegate.h"
#include "HalvoDownload/HalvoFileDownloadDelegate.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>

namespace halvo {

class DownloadViewController;
class DownloadWindowController;
class HalvoDownloadRequest;
class Workspace;

class HALVODOWNLOAD_EXPORT HalvoFileDownload : public QObject,
                                              public HalvoDownloadRequestDelegate,
                                              public DownloadViewControllerDelegate {
  Q_OBJECT

 public:
  // `saveFilePath` is replaced when the download starts (callers pass an empty text). `workspace` starts and
  // opens what was downloaded; the default is Workspace::standard().
  HalvoFileDownload(QString downloadDataUrlStr, QString saveFilePath, QString downloadWindowTitle,
                    QString downloadWindowMessage, HalvoFileDownloadDelegate* delegate, Workspace* workspace = nullptr);
  ~HalvoFileDownload() override;

  // Chooses the save location (the save dialog runs modally inside this call), shows the progress window and starts
  // the transfer; returns at once when there is no location. The result always arrives later.
  void startDownload();

  const QString& downloadDataUrlStr() const { return downloadDataUrlStr_; }
  const QString& saveFilePath() const { return saveFilePath_; }
  // The progress window, once shown (kept for the life of this object).
  DownloadWindowController* downloadWindowController() const;

 private:
  // The steps of startDownload, in order.
  void makeSaveFolderPath();
  void showDownloadingWindow();
  void closeDownloadingWindow();
  void startDownloadProc();
  void didFinishDownload(uint16_t resultCode) override;
  void onClickCancelButton() override;
  void unzipFileAndFileOpenProc();
  void unzipFileAndFileOpenSuccessProc();
  void openFileProc();
  void didFinishFileDownloadProc(int32_t resultCode);

  QString downloadDataUrlStr_;
  QString saveFilePath_;
  QString downloadWindowTitle_;
  QString downloadWindowMessage_;
  HalvoFileDownloadDelegate* delegate_;
  QPointer<QObject> delegateObject_;
  bool delegateIsObject_;
  Workspace* workspace_;
  std::unique_ptr<DownloadWindowController> downloadWindowController_;
  QPointer<DownloadViewController> downloadViewController_;
  std::unique_ptr<HalvoDownloadRequest> downloadRequest_;
};

}  // namespace halvo
