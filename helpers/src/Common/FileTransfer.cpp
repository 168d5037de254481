/*
 * Downloads one URL into a temporary file and renames that file over the target once everything
 * has succeeded. start() checks the address, opens the temporary file and sends the request;
 * onReadyRead() then writes the body in chunks, and onFinished() drains the rest and picks the
 * outcome. outcome_ leaves Running once, and that change or a null reply_ tells late and nested
 * calls to do nothing. Once the request is out, an ending goes through removeTemporaryFile(),
 * which has nothing left to delete after a successful rename.
 */
#include "Common/FileTransfer.h"

#include "Common/ExtraCertificates.h"
#include "Common/ProcessUmask.h"

#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace halvo {
namespace {

constexpr qint64 kChunk = 256 * 1024;

}  // namespace

FileTransfer::FileTransfer(QUrl url, QString targetPath, Options options, QObject* parent)
    : QObject(parent), url_(std::move(url)), targetPath_(std::move(targetPath)), options_(options) {}

FileTransfer::~FileTransfer() {
  // QNetworkReply::abort() emits finished() at once; without the disconnect, onFinished() would
  // run on an object that is being destroyed.
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  removeTemporaryFile();
}

void FileTransfer::start() {
  // A second start() does nothing: a refused, failed or aborted transfer has left Running, and one
  // under way has a manager_.
  if (outcome_ != Outcome::Running || manager_) return;
  const QString scheme = url_.scheme();
  QString refusal;
  if (!url_.isValid() || (scheme != u"http" && scheme != u"https")) {
    refusal = QStringLiteral("Not an http or https address: %1").arg(url_.toString());
  } else if (options_.httpsOnly && scheme != u"https") {
    refusal = QStringLiteral("Refused to download from a plain http address: %1").arg(url_.toString());
  }
  if (!refusal.isEmpty()) {
    error_ = HalvoError::initError(HalvoError::kCode, refusal);
    outcome_ = Outcome::Refused;
    // Queued, so that finished() never fires inside start(); outcome() and error() are already set
    // when start() returns.
    QMetaObject::invokeMethod(this, &FileTransfer::finished, Qt::QueuedConnection);
    return;
  }
  // Opened before the request, so a folder that cannot be written to fails without any network
  // traffic.
  if (!openTemporaryFile()) {
    outcome_ = Outcome::FileError;
    QMetaObject::invokeMethod(this, &FileTransfer::finished, Qt::QueuedConnection);
    return;
  }

  manager_ = std::make_unique<QNetworkAccessManager>();
  manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  QNetworkRequest request(url_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (options_.transferTimeoutMs > 0) request.setTransferTimeout(options_.transferTimeoutMs);
  ExtraCertificates::apply(request);
  reply_ = manager_->get(request);
  reply_->setReadBufferSize(kReadBufferSize);
  connect(reply_, &QNetworkReply::readyRead, this, &FileTransfer::onReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &FileTransfer::progress);
  connect(reply_, &QNetworkReply::finished, this, &FileTransfer::onFinished);
}

void FileTransfer::abort() {
  if (outcome_ != Outcome::Running) return;
  // Set before the signal, so a slot that calls abort() again returns at the check above. The
  // reply is disconnected first because its own finished() would otherwise reach onFinished().
  outcome_ = Outcome::Aborted;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
    reply_ = nullptr;
  }
  removeTemporaryFile();
  emit finished();
}

void FileTransfer::refuseTooLarge(qint64 size) {
  error_ = HalvoError::initError(HalvoError::kCode,
                                 QStringLiteral("Download of %1 larger than %2 bytes (%3 bytes): nothing kept")
                                     .arg(url_.toString(), QString::number(options_.maxBytes), QString::number(size)));
  // Clearing reply_ first tells onFinished(), which may be the caller through onReadyRead(), that
  // the transfer has already ended.
  QNetworkReply* reply = std::exchange(reply_, nullptr);
  reply->disconnect(this);
  reply->abort();
  reply->deleteLater();
  finish(Outcome::TooLarge);
}

void FileTransfer::onReadyRead() {
  if (!reply_ || outcome_ != Outcome::Running) return;
  // Other bodies are skipped rather than left waiting, because a full read buffer would stall the
  // reply before its end.
  if (reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) {
    reply_->skip(reply_->bytesAvailable());  // only a 200 body is kept
    return;
  }
  if (!lengthChecked_) {
    lengthChecked_ = true;
    const QVariant announced = reply_->header(QNetworkRequest::ContentLengthHeader);
    // An answer without a length passes here and is caught by the running count below.
    if (announced.isValid() && announced.toLongLong() > options_.maxBytes) return refuseTooLarge(announced.toLongLong());
  }
  char buffer[kChunk];
  // The error_ test matters when abort() below re-enters through onFinished(): the nested call
  // must not write more after a failed write.
  while (reply_->bytesAvailable() > 0 && !error_) {
    const qint64 n = reply_->read(buffer, sizeof buffer);
    if (n <= 0) break;
    written_ += n;
    // Checked before the write: with maxBytes 1000 and 900 bytes stored, a chunk of 200 makes 1100
    // and is refused, while a total of exactly 1000 is kept.
    if (written_ > options_.maxBytes) return refuseTooLarge(written_);
    if (const int failed = writeAll(fd_.get(), buffer, static_cast<std::size_t>(n)); failed != 0) {
      error_ = HalvoError::posixError(failed, QStringLiteral("write ") + temporaryPath_);
      reply_->abort();  // finished() follows inside abort(); onFinished reports the file error
      return;
    }
  }
}

void FileTransfer::onFinished() {
  if (!reply_ || outcome_ != Outcome::Running) return;
  // Bytes may still wait in the reply when it finishes; they must be written before the file is
  // closed.
  onReadyRead();
  if (!reply_ || outcome_ != Outcome::Running) return;  // refused as too large
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  statusCode_ = status.isValid() ? status.toInt() : 0;
  responseUrl_ = reply_->url();
  const QNetworkReply::NetworkError networkError = reply_->error();
  const QString networkErrorText = reply_->errorString();
  reply_->deleteLater();
  reply_ = nullptr;

  // Comes before the network checks because a failed write aborts the reply, which would otherwise
  // be reported as a cancelled transfer.
  if (error_) return finish(Outcome::FileError);
  // Qt reports an HTTP error status as an error too (codes from 201); codes below 200 are transport, TLS, redirect
  // and proxy failures, which lose the answer even when a status line had arrived.
  const bool transportFailure = networkError != QNetworkReply::NoError && networkError < 200;
  if (transportFailure || !status.isValid()) {
    error_ = HalvoError::initErrorProc(HalvoError::kNetworkDomain, networkError, networkErrorText);
    return finish(Outcome::TransportError);
  }
  if (statusCode_ != 200) return finish(Outcome::HttpStatus);
  // Any error still left beside a 200 means the body cannot be relied on to be complete, so it is
  // not saved.
  if (networkError != QNetworkReply::NoError) {
    error_ = HalvoError::initErrorProc(HalvoError::kNetworkDomain, networkError, networkErrorText);
    return finish(Outcome::TransportError);
  }

  // The kept file gets the permissions of a newly created file.
  int failed = ::fchmod(fd_.get(), 0666 & ~processUmask()) == 0 ? 0 : errno;
  // The close always runs and may report a late write error, so it comes before the rename; an
  // earlier fchmod error takes precedence over it.
  if (const int closed = fd_.close(); failed == 0) failed = closed;
  if (failed != 0) {
    error_ = HalvoError::posixError(failed, QStringLiteral("close ") + temporaryPath_);
    return finish(Outcome::FileError);
  }
  // Both paths are in one folder, so the rename stays within a file system and readers see either
  // the old file or the whole new one.
  if (::rename(QFile::encodeName(temporaryPath_).constData(), QFile::encodeName(targetPath_).constData()) != 0) {
    error_ = HalvoError::posixError(errno, QStringLiteral("rename %1 to %2").arg(temporaryPath_, targetPath_));
    return finish(Outcome::FileError);
  }
  // The name no longer belongs to this transfer, so the clean-up in finish() must not unlink it.
  temporaryPath_.clear();
  finish(Outcome::Saved);
}

void FileTransfer::finish(Outcome outcome) {
  // State and clean-up come before the signal, so slots see the final outcome and no leftover
  // file.
  outcome_ = outcome;
  removeTemporaryFile();
  emit finished();
}

bool FileTransfer::openTemporaryFile() {
  const QString folder = QFileInfo(targetPath_).absolutePath();
  QByteArray name = QFile::encodeName(folder + QStringLiteral("/.download-XXXXXX"));
  // mkostemp() replaces the X characters inside `name`, which therefore has to be a writable
  // buffer; the descriptor is not inherited by programs started with exec.
  fd_.reset(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd_) {
    error_ = HalvoError::posixError(errno, QStringLiteral("mkostemp in ") + folder);
    return false;
  }
  // Stored only on success, so removeTemporaryFile() unlinks nothing that this object did not
  // create.
  temporaryPath_ = QFile::decodeName(name);
  return true;
}

void FileTransfer::removeTemporaryFile() {
  fd_.reset();
  if (!temporaryPath_.isEmpty()) {
    ::unlink(QFile::encodeName(temporaryPath_).constData());
    temporaryPath_.clear();
  }
}

}  // namespace halvo
