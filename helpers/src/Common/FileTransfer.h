#pragma once
// One GET of a URL into a file. The body streams into a new temporary file beside the target ("." + random name,
// 0600 while it is written); only a transfer that ends without error and with HTTP status 200 moves it onto the
// target (rename: an existing file at the target is replaced, a link there is replaced and not followed). Every
// other ending removes the temporary file and leaves the target as it was.
//
// The transfer runs on the thread of the object (which needs an event loop) with its own QNetworkAccessManager:
// no cookies, cache or credentials are shared. Certificates are always checked (HALVO_CA_FILE adds authorities);
// redirects are followed, never from https to http. Memory stays bounded: at most kReadBufferSize bytes wait in
// Qt's buffer, which holds the server back when the disk is slower. The body may hold at most Options::maxBytes: an
// answer that announces more, or sends more, is abandoned (TooLarge) and nothing is kept.
//
//   FileTransfer transfer(url, "/tmp/x/Kex.zip", {.transferTimeoutMs = 60000});
//   QObject::connect(&transfer, &FileTransfer::finished, ...);   // exactly once, after start()
//   transfer.start();

#include "Common/FileDescriptor.h"
#include "Common/HalvoError.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace halvo {

class FileTransfer : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kReadBufferSize = 1 << 20;

  static constexpr qint64 kDefaultMaxBytes = qint64{256} << 20;  // 256 MiB

  struct Options {
    int transferTimeoutMs = 0;           // abandon after this long without data; 0: Qt's default (none)
    bool httpsOnly = false;              // refuse any other scheme before a transfer, and redirects away from https
    qint64 maxBytes = kDefaultMaxBytes;  // the largest body kept
  };

  enum class Outcome {
    Running,        // not finished yet
    Saved,          // status 200, the file is at the target
    HttpStatus,     // an answer with another status; nothing saved
    TransportError, // no complete answer (connection, TLS, time-out, redirect refused)
    FileError,      // the temporary file could not be written or moved
    Refused,        // not started: invalid URL, or not https when httpsOnly
    TooLarge,       // the body is longer than maxBytes; nothing saved
    Aborted,        // abort() was called
  };

  FileTransfer(QUrl url, QString targetPath, Options options, QObject* parent = nullptr);
  ~FileTransfer() override;

  // Starts the transfer; finished() follows later (for a refused URL, queued).
  void start();
  // Stops a running transfer: finished() with Aborted comes before abort() returns. Nothing once finished.
  void abort();

  Outcome outcome() const { return outcome_; }
  // The HTTP status of the answer; 0 when none arrived.
  int statusCode() const { return statusCode_; }
  // The address of the answer after redirects.
  QUrl responseUrl() const { return responseUrl_; }
  // For TransportError (QNetworkReplyErrorDomain, Qt's code), FileError (POSIXErrorDomain), Refused and TooLarge.
  const std::optional<HalvoError>& error() const { return error_; }

 signals:
  // Bytes received so far and the expected total (-1 when unknown).
  void progress(qint64 received, qint64 total);
  void finished();

 private:
  void onReadyRead();
  void onFinished();
  void finish(Outcome outcome);
  bool openTemporaryFile();
  void removeTemporaryFile();
  void refuseTooLarge(qint64 size);

  QUrl url_;
  QString targetPath_;
  Options options_;
  std::unique_ptr<QNetworkAccessManager> manager_;
  QNetworkReply* reply_ = nullptr;
  FileDescriptor fd_;
  qint64 written_ = 0;
  bool lengthChecked_ = false;  // the announced length, once the 200 answer's first bytes are there
  QString temporaryPath_;
  Outcome outcome_ = Outcome::Running;
  int statusCode_ = 0;
  QUrl responseUrl_;
  std::optional<HalvoError> error_;
};

}  // namespace halvo
