/*
 * Runs one FileTransfer and turns its end into a result code for the delegate. startDownload
 * creates the transfer and connects its signals, onProgress scales byte counts to the bar, and
 * onTransferFinished maps the outcome to a code. Each ending, an empty address and a cancel
 * included, passes through notificationDidFinishDownload, which queues the delegate's call. The
 * https and size settings are handed over when the transfer is created, so they must be set before
 * startDownload.
 */
#include "HalvoDownload/HalvoDownloadRequest.h"

#include "Common/FileTransfer.h"

#include "HalvoLog/HalvoLog.h"

#include <QMetaObject>

namespace halvo {
namespace {

// The characters a URL query allows besides the unreserved ones, which toPercentEncoding never encodes.
const QByteArray kQueryAllowed = "!$&'()*+,;=:@/?";

}  // namespace

HalvoDownloadRequest::HalvoDownloadRequest(QString dataURLStr, QString saveDatePath, QProgressBar* progressBar,
                                           HalvoDownloadRequestDelegate* delegate)
    : dataURLStr_(std::move(dataURLStr)),
      saveDatePath_(std::move(saveDatePath)),
      progressBar_(progressBar),
      delegate_(delegate),
      delegateObject_(dynamic_cast<QObject*>(delegate)),
      delegateIsObject_(delegateObject_ != nullptr),
      maxBytes_(FileTransfer::kDefaultMaxBytes) {
  HLogDebug("START");
  HLogDebug("END");
}

HalvoDownloadRequest::~HalvoDownloadRequest() = default;

QUrl HalvoDownloadRequest::encodedUrl(const QString& text) {
  return QUrl::fromEncoded(QUrl::toPercentEncoding(text, kQueryAllowed), QUrl::StrictMode);
}

void HalvoDownloadRequest::startDownload() {
  HLogDebug("START");
  if (dataURLStr_.isEmpty()) {
    HLogSystem("Warn downloadFileURL empty");
    resultCode_ = HalvoDownloadRequestDelegate::kFailed;
    notificationDidFinishDownload();
    HLogDebug("END");
    return;
  }
  session_ = std::make_unique<FileTransfer>(encodedUrl(dataURLStr_), saveDatePath_,
                                            FileTransfer::Options{kTransferTimeoutMs, httpsOnly_, maxBytes_});
  connect(session_.get(), &FileTransfer::progress, this, &HalvoDownloadRequest::onProgress);
  connect(session_.get(), &FileTransfer::finished, this, &HalvoDownloadRequest::onTransferFinished);
  session_->start();
  HLogDebug("END");
}

void HalvoDownloadRequest::cancelDownload() {
  HLogDebug("START");
  // Once an ending has been notified a cancel changes nothing, so the code read later by the
  // queued call is still the one that was notified.
  if (!notified_) {
    resultCode_ = HalvoDownloadRequestDelegate::kCancelled;  // before abort(), whose completion then does nothing
    if (session_) session_->abort();
    notificationDidFinishDownload();
  }
  HLogDebug("END");
}

void HalvoDownloadRequest::onProgress(qint64 received, qint64 total) {
  HLogDebug("URLSession downloading");
  // Without a known total the bar stays as it is; this also keeps zero out of the division below.
  if (!progressBar_ || total <= 0) return;
  progressBar_->setRange(0, kProgressMaximum);
  // Multiplying first keeps the fraction: 512 of 2048 bytes gives 512000 / 2048 = 250, whereas
  // dividing first would give 0.
  progressBar_->setValue(static_cast<int>(received * kProgressMaximum / total));
}

void HalvoDownloadRequest::onTransferFinished() {
  if (resultCode_ == HalvoDownloadRequestDelegate::kCancelled) return;
  using Outcome = FileTransfer::Outcome;
  const Outcome outcome = session_->outcome();
  if (outcome == Outcome::Saved || outcome == Outcome::HttpStatus || outcome == Outcome::FileError) {
    HLogDebug("URLSession didFinish download");
  }
  HLogDebug("URLSession didComplete download");
  resultCode_ = outcome == Outcome::Saved ? HalvoDownloadRequestDelegate::kSucceeded
                                          : HalvoDownloadRequestDelegate::kFailed;
  if (const auto& error = session_->error()) {
    error->logToSystemLog();
    HLogSystem(error->description());
  }
  notificationDidFinishDownload();
}

void HalvoDownloadRequest::notificationDidFinishDownload() {
  notified_ = true;
  HLogDebug("notificationDidFinishDownload");
  // Queued, so the delegate is not called from inside startDownload or cancelDownload. With this
  // object as context, the call is dropped if the request is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // delegateObject_ is null both for a delegate that never was a QObject and for one since
        // destroyed. The flag tells them apart, so delegate_ is not called after its object has
        // gone.
        if (delegateIsObject_ && !delegateObject_) return;
        if (delegate_) delegate_->didFinishDownload(resultCode_);
      },
      Qt::QueuedConnection);
}

}  // namespace halvo
