/*
 * Takes one download from the address check to the delegate's result as a chain of steps on the
 * main thread, with only the unpacking on a pool thread. startDownload settles saveFilePath_,
 * shows the window and starts a request; the request answers through didFinishDownload, which ends
 * the chain or moves on to unpacking and opening. After the address has picked how the file is
 * saved, the extension of saveFilePath_ steers the later steps. The endings all pass through
 * didFinishFileDownloadProc, which hides the window and queues the delegate call.
 */
#include "HalvoDownload/HalvoFileDownload.h"

#include "HalvoDownload/DownloadViewController.h"
#include "HalvoDownload/DownloadWindowController.h"
#include "HalvoDownload/HalvoDownloadFileManager.h"
#include "HalvoDownload/HalvoDownloadRequest.h"
#include "HalvoDownload/HalvoDownloadUtil.h"

#include "Common/Workspace.h"

#include "HalvoLog/HalvoLog.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QMetaObject>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <typeinfo>

namespace halvo {
namespace {

const QString kZipx = QStringLiteral("zipx");
const QString kZip = QStringLiteral("zip");
const QString kDmg = QStringLiteral("dmg");

// QUrl gives the scheme in lower case, so an address typed with HTTPS passes too; one without a
// scheme does not.
bool isHttpsAddress(const QString& text) { return HalvoDownloadRequest::encodedUrl(text).scheme() == u"https"; }

// The extraction on a pool thread; any exception ends it as a failure, with its name and reason in the log.
bool unzipCatchingExceptions(const QString& archive, const QString& folder) {
  try {
    // An exception that left this function would be stored in the future and thrown again by
    // watcher->result() on the main thread, inside a slot.
    return HalvoDownloadFileManager::unzipFile(archive, folder);
  } catch (const std::exception& e) {
    HLogSystem(QStringLiteral("exception.name = %1").arg(QString::fromLatin1(typeid(e).name())));
    HLogSystem(QStringLiteral("exception.reason = %1").arg(QString::fromLocal8Bit(e.what())));
  } catch (...) {
    HLogSystem("exception.name = unknown");
    HLogSystem("exception.reason = unknown");
  }
  return false;
}

}  // namespace

// delegateIsObject_ is computed from delegateObject_, so the header has to declare the two in this
// order. The flag is needed because a null delegateObject_ alone could mean either a delegate that
// was never a QObject or one that has been destroyed. workspace_ is never null after this, and
// openFileProc dereferences it without a check.
HalvoFileDownload::HalvoFileDownload(QString downloadDataUrlStr, QString saveFilePath, QString downloadWindowTitle,
                                     QString downloadWindowMessage, HalvoFileDownloadDelegate* delegate,
                                     Workspace* workspace)
    : downloadDataUrlStr_(std::move(downloadDataUrlStr)),
      saveFilePath_(std::move(saveFilePath)),
      downloadWindowTitle_(std::move(downloadWindowTitle)),
      downloadWindowMessage_(std::move(downloadWindowMessage)),
      delegate_(delegate),
      delegateObject_(dynamic_cast<QObject*>(delegate)),
      delegateIsObject_(delegateObject_ != nullptr),
      workspace_(workspace ? workspace : &Workspace::standard()) {
  HalvoLogger::setup();
}

// Defined here, where the types held by the unique_ptr members are complete. Members go in reverse
// order of declaration: the request, which was given the window's progress bar, is destroyed
// before the window.
HalvoFileDownload::~HalvoFileDownload() = default;

DownloadWindowController* HalvoFileDownload::downloadWindowController() const {
  return downloadWindowController_.get();
}

void HalvoFileDownload::startDownload() {
  HLogDebug("START");
  // Downloaded code comes only over checked TLS.
  if (HalvoDownloadFileManager::pathExtension(downloadDataUrlStr_) == kZipx && !isHttpsAddress(downloadDataUrlStr_)) {
    HLogSystem(QStringLiteral("Refused to download an application archive over plain http: %1").arg(downloadDataUrlStr_));
    HalvoDownloadUtil::showDownloadFailedAlert();
    didFinishFileDownloadProc(HalvoFileDownloadDelegate::kFailed);
    HLogDebug("END");
    return;
  }
  makeSaveFolderPath();
  // Reached when the dialog gives no path, for example. It counts as kFailed, not kCancelled, and
  // no alert is shown.
  if (saveFilePath_.isEmpty()) {
    didFinishFileDownloadProc(HalvoFileDownloadDelegate::kFailed);
    HLogDebug("END");
    return;
  }
  showDownloadingWindow();
  startDownloadProc();
  HLogDebug("END");
}

void HalvoFileDownload::makeSaveFolderPath() {
  HLogDebug("START");
  if (HalvoDownloadFileManager::pathExtension(downloadDataUrlStr_) == kZipx) {
    saveFilePath_ = HalvoDownloadFileManager::saveTemporaryFolder(downloadDataUrlStr_);
  } else {
    // The path is that of the file, not of its folder: later steps read its extension and take its
    // parent directory.
    saveFilePath_ = HalvoDownloadFileManager::showSaveDialogSelectSaveFolderPath(downloadDataUrlStr_).value_or(QString());
  }
  HLogDebug(QStringLiteral("self.downloadDataUrlStr=%1").arg(downloadDataUrlStr_));
  HLogDebug(QStringLiteral("self.saveFilePath=%1").arg(saveFilePath_));
  HLogDebug("END");
}

void HalvoFileDownload::showDownloadingWindow() {
  HLogDebug("START");
  // Created on the first call and only hidden afterwards, so the pointer given out by
  // downloadWindowController() stays valid.
  if (!downloadWindowController_) downloadWindowController_ = std::make_unique<DownloadWindowController>();
  downloadWindowController_->setWindowTitle(downloadWindowTitle_);
  downloadWindowController_->show();
  downloadWindowController_->raise();
  downloadWindowController_->activateWindow();
  downloadViewController_ = downloadWindowController_->contentViewController();
  downloadViewController_->updateDownloadingMessage(downloadWindowMessage_);
  downloadViewController_->setDelegate(this);
  HLogDebug("END");
}

void HalvoFileDownload::closeDownloadingWindow() {
  HLogDebug("START");
  if (downloadWindowController_) downloadWindowController_->hide();
  HLogDebug("END");
}

void HalvoFileDownload::startDownloadProc() {
  HLogDebug("START");
  QProgressBar* bar = downloadViewController_ ? downloadViewController_->downloadProgressIndicator() : nullptr;
  downloadRequest_ = std::make_unique<HalvoDownloadRequest>(downloadDataUrlStr_, saveFilePath_, bar, this);
  // Tests the saved path, whereas startDownload tested the address; set before the transfer
  // starts.
  downloadRequest_->setHttpsOnly(HalvoDownloadFileManager::pathExtension(saveFilePath_) == kZipx);
  downloadRequest_->startDownload();
  HLogDebug("END");
}

// Reports nothing itself; the outcome comes back through didFinishDownload. While an archive is
// being unpacked downloadRequest_ is already empty, so a press then has no effect.
void HalvoFileDownload::onClickCancelButton() {
  HLogDebug("START");
  if (downloadRequest_) downloadRequest_->cancelDownload();
  HLogDebug("END");
}

// Translates the request's result codes into the delegate's own set. Cancelling is tested first so
// that the user's own choice raises no alert; any other code but kSucceeded counts as a failure.
void HalvoFileDownload::didFinishDownload(uint16_t resultCode) {
  HLogDebug("START");
  // Called from the request's own queued notification: it goes once control is back in the event loop.
  if (downloadRequest_) downloadRequest_.release()->deleteLater();
  if (resultCode == HalvoDownloadRequestDelegate::kCancelled) {
    didFinishFileDownloadProc(HalvoFileDownloadDelegate::kCancelled);
  } else if (resultCode != HalvoDownloadRequestDelegate::kSucceeded) {
    HalvoDownloadUtil::showDownloadFailedAlert();
    didFinishFileDownloadProc(HalvoFileDownloadDelegate::kFailed);
  } else {
    unzipFileAndFileOpenProc();
  }
  HLogDebug("END");
}

void HalvoFileDownload::unzipFileAndFileOpenProc() {
  HLogDebug("START");
  const QString extension = HalvoDownloadFileManager::pathExtension(saveFilePath_);
  if (extension != kZipx && extension != kZip) {
    unzipFileAndFileOpenSuccessProc();
    HLogDebug("END");
    return;
  }
  if (downloadViewController_) {
    downloadViewController_->updateDownloadingMessage(
        HalvoDownloadUtil::localizedString(QStringLiteral("HalvoUpdateOpening_Message")));
  }
  // The pool task works on its own copies of the two paths and never touches this object. The
  // watcher is a child of this object, so destroying the object during unpacking drops the
  // finished handler, though the task itself runs on.
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
    const bool unzipped = watcher->result();
    watcher->deleteLater();
    if (unzipped) {
      unzipFileAndFileOpenSuccessProc();
    } else {
      HalvoDownloadUtil::showUnzipFailedAlert();
      didFinishFileDownloadProc(HalvoFileDownloadDelegate::kFailed);
    }
  });
  // Set after the connection, so that a quick extraction cannot finish before the handler is in
  // place.
  watcher->setFuture(QtConcurrent::run(unzipCatchingExceptions, saveFilePath_, QFileInfo(saveFilePath_).absolutePath()));
  HLogDebug("END");
}

// The file is opened after the success alert. openFileProc returns nothing, so an application that
// fails to start brings its own alert but the result is still kSucceeded.
void HalvoFileDownload::unzipFileAndFileOpenSuccessProc() {
  HalvoDownloadUtil::showUpdateDownloadSuccessAlert();
  openFileProc();
  didFinishFileDownloadProc(HalvoFileDownloadDelegate::kSucceeded);
}

void HalvoFileDownload::openFileProc() {
  HLogDebug("START");
  const QString extension = HalvoDownloadFileManager::pathExtension(saveFilePath_);
  if (extension == kZipx) {
    if (!HalvoDownloadFileManager::startupAppFile(QFileInfo(saveFilePath_).absolutePath(), *workspace_)) {
      HalvoDownloadUtil::showUpdaterStartupFailedAlert();
    }
  } else if (extension == kDmg) {
    HalvoDownloadFileManager::openFile(saveFilePath_, *workspace_);
  } else if (extension == kZip) {
    // For a saved path /home/u/pack.zip this opens /home/u/pack.
    HalvoDownloadFileManager::openFile(HalvoDownloadFileManager::deletingPathExtension(saveFilePath_), *workspace_);
  } else {
    HalvoDownloadFileManager::openFinderForFile(saveFilePath_, *workspace_);
  }
  HLogDebug("END");
}

void HalvoFileDownload::didFinishFileDownloadProc(int32_t resultCode) {
  HLogDebug("START");
  closeDownloadingWindow();
  // Queued even though the caller is on the main thread: the delegate may destroy this object in
  // its callback, which must not happen while startDownload or didFinishDownload is still on the
  // stack. With this object as context, the call is dropped if the object goes first. The delegate
  // call has to stay the last statement of the lambda, as no member may be touched after it.
  QMetaObject::invokeMethod(
      this,
      [this, resultCode] {
        if (delegateIsObject_ && !delegateObject_) return;
        if (delegate_) delegate_->didFinishFileDownload(resultCode);
      },
      Qt::QueuedConnection);
  HLogDebug("END");
}

}  // namespace halvo
