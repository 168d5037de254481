#pragma once
// One download of one address into one file, with a progress bar, and a result for the delegate: 0 saved, 1 failed,
// 2 cancelled.
//
// The address text is percent-encoded first: every character outside the set a URL query allows (ASCII letters
// and digits and -._~!$&'()*+,;=:@/?) becomes %XX per UTF-8 byte, "%" itself included, so "a b" is sent as
// "a%20b" and "a%20b" as "a%2520b". The body streams into a temporary file beside the target, which replaces the
// target (an existing file there included) only after an answer with status 200 (FileTransfer). A transfer that
// receives nothing for kTransferTimeoutMs fails, and so does a body longer than maxBytes (256 MiB unless set).
//
// Runs on the thread that creates it (the main thread of the helper programs). The delegate hears exactly once,
// queued on that thread: for an empty address, when the transfer ends, or after cancelDownload() (which wins only
// while the transfer has not ended). A delegate that is also a QObject is held weakly.

#include "HalvoDownload/HalvoDownloadExport.h"
#include "HalvoDownload/HalvoDownloadRequestDelegate.h"

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <memory>

namespace halvo {

class FileTransfer;

class HALVODOWNLOAD_EXPORT HalvoDownloadRequest : public QObject {
  Q_OBJECT

 public:
  // The progress bar's range is 0 to this, a QProgressBar taking an int.
  static constexpr int kProgressMaximum = 1000;
  static constexpr int kTransferTimeoutMs = 60000;

  HalvoDownloadRequest(QString dataURLStr, QString saveDatePath, QProgressBar* progressBar,
                       HalvoDownloadRequestDelegate* delegate);
  ~HalvoDownloadRequest() override;

  // Accept only an https address (checked before any transfer, and no redirect away from https). For downloaded code.
  void setHttpsOnly(bool httpsOnly) { httpsOnly_ = httpsOnly; }
  // The largest body kept; a longer one fails the download and nothing is saved.
  void setMaxBytes(qint64 maxBytes) { maxBytes_ = maxBytes; }

  void startDownload();
  void cancelDownload();

  uint16_t resultCode() const { return resultCode_; }
  const QString& dataURLStr() const { return dataURLStr_; }
  const QString& saveDatePath() const { return saveDatePath_; }

  // The address as sent (see above); invalid when the encoded text is no URL.
  static QUrl encodedUrl(const QString& text);

 private:
  void onProgress(qint64 received, qint64 total);
  void onTransferFinished();
  void notificationDidFinishDownload();

  QString dataURLStr_;
  QString saveDatePath_;
  QPointer<QProgressBar> progressBar_;
  HalvoDownloadRequestDelegate* delegate_;
  QPointer<QObject> delegateObject_;
  bool delegateIsObject_;
  bool httpsOnly_ = false;
  qint64 maxBytes_;
  bool notified_ = false;
  uint16_t resultCode_ = HalvoDownloadRequestDelegate::kSucceeded;
  std::unique_ptr<FileTransfer> session_;
};

}  // namespace halvo
