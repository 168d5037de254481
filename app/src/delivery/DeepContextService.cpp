/*
 * Collects what surrounds the user's caret from two sources at once: the accessibility text before
 * it and the OCR text of the window in front. The window path runs in stages, each ending it
 * quietly with no value: list the windows, find the uncovered band, grab, crop, scale and encode
 * on pool threads, then upload to the relay. Between stages control returns to the main thread,
 * where a QPointer tells whether the service still exists before its members are touched. A
 * counter raised by each cancel lets a request notice that it was cancelled while it waited.
 */
#include "src/delivery/DeepContextService.h"

#include "src/core/TextLimits.h"
#include "src/core/UnicodeText.h"
#include "src/delivery/FrontmostApplication.h"
#include "src/delivery/UncoveredArea.h"
#include "platform/WholeRequestDeadline.h"

#include <qcoro/qcorofuture.h>
#include <qcoro/qcoronetworkreply.h>

#include <QBuffer>
#include <QImageWriter>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

namespace sorvane::delivery {

namespace {

// A window that does not name its process never stands for an absent one: only a known owner matches.
bool sameOwner(const std::optional<int64_t>& windowPid, const std::optional<int64_t>& pid) {
  return windowPid && pid && *windowPid == *pid;
}

// The part `band` (screen pixels, inside `frame`) of a picture of the window at `frame`, whatever the picture's scale.
QImage cropped(const QImage& picture, const QRect& frame, const QRect& band) {
  if (band == frame) return picture;
  // The scale is taken from the picture itself. For a 1000 px wide frame with a 2000 px wide
  // picture sx is 2, so a band starting 100 px in and 500 px wide becomes x 200, width 1000.
  const double sx = double(picture.width()) / frame.width(), sy = double(picture.height()) / frame.height();
  const QRect area(qRound((band.left() - frame.left()) * sx), qRound((band.top() - frame.top()) * sy),
                   qRound(band.width() * sx), qRound(band.height() * sy));
  // Rounding position and size separately can reach a pixel past the edge, and QImage::copy would
  // fill that part with blank pixels; the intersection prevents it.
  return picture.copy(area.intersected(picture.rect()));
}

QImage scaledForCapture(const QImage& picture, const QRect& frame) {
  // The target size follows from the frame in screen pixels, not from the picture's own
  // resolution, so a picture grabbed at a higher scale is brought to the same size.
  const CaptureSize size = captureSize(frame.width(), frame.height());
  if (picture.width() == size.width && picture.height() == size.height) return picture;
  return picture.scaled(static_cast<int>(size.width), static_cast<int>(size.height), Qt::IgnoreAspectRatio,
                        Qt::SmoothTransformation);
}

}  // namespace

DeepContextService::DeepContextService(Platform platform, RelayAccess* relay, QNetworkAccessManager* session,
                                       platform::SystemLog& log)
    : platform_(platform),
      relay_(relay),
      session_(session),
      logger_(QStringLiteral("DeepContextService"), log),
      cursorReader_({platform.probe, platform.bus}, platform::Logger(QStringLiteral("CursorContextReader"), log)) {
  // A session passed in stays the caller's. The service's own one has no cache, so replies are not
  // kept there, and it is freed with the service.
  if (!session_) {
    ownSession_ = std::make_unique<QNetworkAccessManager>();
    ownSession_->setCache(nullptr);
    session_ = ownSession_.get();
  }
}

DeepContextService::~DeepContextService() = default;

QCoro::Task<std::optional<DeepContextData>> DeepContextService::gather() {
  QPointer<DeepContextService> self(this);
  const std::optional<platform::RunningApplication> app = frontmostOtherApplication(platform_.workspace);
  // Without an application in front the pid is empty, and both reads end with nothing: the caret
  // read returns at once, and no window matches an empty pid.
  const std::optional<int64_t> pid = app ? std::optional<int64_t>(app->pid) : std::nullopt;
  // Both start here and run side by side: the caret read on the bus's thread, the window text on this one.
  QCoro::Task<std::optional<QString>> caret = cursorReader_.textBeforeCursor(pid);
  QCoro::Task<std::optional<QString>> window = recognizeFrontmostWindowText(pid);
  // Awaiting one after the other costs no extra time, since both already run: the total wait is
  // that of the slower one. Both are awaited before the check on `self`, which guards the logger
  // below.
  std::optional<QString> windowText = co_await std::move(window);
  std::optional<QString> caretText = co_await std::move(caret);
  if (!self) co_return std::nullopt;
  if (!windowText && !caretText) {
    logger_.info("DeepContext: nothing captured — continuing without context");
    co_return std::nullopt;
  }
  co_return DeepContextData{windowText, caretText};
}

QCoro::Task<std::optional<QString>> DeepContextService::recognizeFrontmostWindowText(std::optional<int64_t> pid) {
  QPointer<DeepContextService> self(this);
  if (!platform_.probe.canCaptureScreen()) {
    logger_.info("DeepContext: no screen recording permission — skipping OCR");
    co_return std::nullopt;
  }
  std::optional<QByteArray> jpeg = co_await captureFrontmostWindow(pid);
  if (!self || !jpeg) co_return std::nullopt;
  // The limit applies to the encoded bytes, so it can only be checked after the capture, but still
  // before a ticket is asked for.
  if (jpeg->size() > maxImageBytes) {
    logger_.notice("DeepContext: image too large (%{public}ld bytes) — skipping OCR", {static_cast<long long>(jpeg->size())});
    co_return std::nullopt;
  }
  std::optional<QString> text = co_await requestOCR(std::move(*jpeg));
  // The beginning of the recognized text is kept here, unlike the caret text, which keeps its end.
  co_return truncatedScalars(text, windowTextLength, /*keepTail=*/false);
}

QCoro::Task<std::optional<QByteArray>> DeepContextService::captureFrontmostWindow(std::optional<int64_t> pid) {
  QPointer<DeepContextService> self(this);
  // The pool tasks capture this pointer rather than the service, which may be destroyed while they
  // run. The workspace has to stay alive until they end.
  platform::Workspace* workspace = &platform_.workspace;
  // The window list and the picture wait on the display server: off the main thread.
  QFuture<quillon::Expected<std::vector<platform::WindowOnScreen>, QString>> listing =
      QtConcurrent::run([workspace] { return workspace->windowsOnScreen(); });
  quillon::Expected<std::vector<platform::WindowOnScreen>, QString> windows = co_await listing;
  if (!self) co_return std::nullopt;
  if (!windows) {
    logger_.notice("DeepContext: capture unavailable (%{public}s)", {windows.error()});
    co_return std::nullopt;
  }
  // The search relies on the list running from the topmost window down: the windows passed before
  // the first match are those stacked over it. Windows without a known process count as covering
  // too. `match` points into `windows`, which lives in the coroutine frame and must stay unchanged
  // until the last use.
  const platform::WindowOnScreen* match = nullptr;
  std::vector<QRect> above;  // the windows stacked over it
  for (const platform::WindowOnScreen& window : *windows) {
    if (sameOwner(window.pid, pid)) {
      match = &window;
      break;
    }
    above.push_back(window.frame);
  }
  if (!match) {
    logger_.info("DeepContext: no capturable window");
    co_return std::nullopt;
  }
  // The picture comes from the screen: where another window lies over the target, it holds that window's pixels.
  // Only the band of the target that nothing covers is sent; when too little is left, nothing is.
  const QRect band = uncoveredBand(match->frame, above);
  // Sent from a quarter of the area up: for a 1000x800 window a 1000x200 band gives 800000 against
  // 800000 and passes, while 1000x199 gives 796000 and is refused. The 64-bit products keep large
  // frames from overflowing.
  if (band.isEmpty() || qint64(band.width()) * band.height() * 4 < qint64(match->frame.width()) * match->frame.height()) {
    logger_.info("DeepContext: window covered by another window — no picture sent");
    co_return std::nullopt;
  }
  if (band != match->frame)
    logger_.info("DeepContext: window partly covered — sending its uncovered %{public}ldx%{public}ld only",
                 {static_cast<long long>(band.width()), static_cast<long long>(band.height())});
  QFuture<quillon::Expected<QImage, QString>> grabbing =
      QtConcurrent::run([workspace, window = *match] { return workspace->grabWindow(window); });
  quillon::Expected<QImage, QString> picture = co_await grabbing;
  if (!self) co_return std::nullopt;
  if (!picture) {
    logger_.notice("DeepContext: capture unavailable (%{public}s)", {picture.error()});
    co_return std::nullopt;
  }
  if (picture->isNull()) co_return std::nullopt;
  // Cutting, scaling and encoding a large window takes a while: off the main thread.
  // (The future is a named value: GCC mishandles a temporary that holds captures inside a co_await expression.)
  QFuture<std::optional<QByteArray>> encoding =
      QtConcurrent::run([image = std::move(*picture), frame = match->frame, band] {
        // After the crop the picture shows only the band, so the band, not the whole window,
        // determines the scaled size.
        return encodeJPEG(scaledForCapture(cropped(image, frame, band), band));
      });
  co_return co_await encoding;
}

void DeepContextService::cancel() {
  // Raised even when no upload runs, so that a request still waiting for its ticket sees the
  // change when it resumes and sends nothing.
  ++generation_;
  if (upload_ && !upload_->isFinished()) {
    logger_.info("DeepContext: gathering cancelled — OCR upload aborted");
    upload_->abort();
  }
}

std::optional<QByteArray> DeepContextService::encodeJPEG(const QImage& image) {
  if (image.isNull()) return std::nullopt;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpeg");
  writer.setQuality(jpegQuality);
  if (!writer.write(image)) return std::nullopt;
  return bytes;
}

QCoro::Task<std::optional<QString>> DeepContextService::requestOCR(QByteArray jpeg) {
  QPointer<DeepContextService> self(this);
  // Remembered before the first wait; a different count later means cancel() was called in
  // between.
  const uint64_t generation = generation_;
  if (!relay_) {
    logger_.notice("OCR unavailable: %{public}s", {"no relay"});
    co_return std::nullopt;
  }
  quillon::Expected<QString, QString> ticket = co_await relay_->ticket();
  if (!self) co_return std::nullopt;
  if (!ticket) {
    logger_.notice("OCR unavailable: %{public}s", {ticket.error()});
    co_return std::nullopt;
  }
  const QUrl base = relay_->baseUrl();
  // Checked before the request is built, so neither the ticket nor the picture leaves over an
  // unencrypted connection.
  if (base.scheme() != QLatin1String("https")) {
    logger_.notice("OCR unavailable: %{public}s", {"the relay address is not https"});
    co_return std::nullopt;
  }
  if (generation != generation_) co_return std::nullopt;  // cancelled before the upload: nothing is sent
  // The coroutine owns the reply, so every return below frees it, and the QPointer in `upload_`
  // then clears itself.
  std::unique_ptr<QNetworkReply> reply(
      session_->post(relay_->request(kOcrPath, "image/jpeg", *ticket, ocrTimeout), jpeg));
  platform::abortAfter(*reply, requestDeadline_);
  upload_ = reply.get();
  auto finished = qCoro(reply.get());
  co_await finished.waitForFinished();
  // The service may have been destroyed during the transfer, so this comes before `upload_` is
  // touched. A cancelled request returns without a log line of its own, as cancel() has already
  // written one.
  if (!self) co_return std::nullopt;
  upload_ = nullptr;
  if (generation != generation_) co_return std::nullopt;
  // Tested before the status: a reply cut off by the deadline may already carry a status of 200
  // with only part of its body.
  if (platform::deadlineExpired(*reply)) {
    logger_.notice("OCR unavailable: %{public}s", {QStringLiteral("no complete answer within %1 s")
                                                         .arg(std::chrono::duration<double>(requestDeadline_).count())});
    co_return std::nullopt;
  }
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // No status means no HTTP answer arrived, for example because the connection failed.
  if (!status.isValid()) {
    if (reply->error() != QNetworkReply::NoError) logger_.notice("OCR unavailable: %{public}s", {reply->errorString()});
    co_return std::nullopt;
  }
  const int code = status.toInt();
  const QByteArray body = reply->readAll();
  if (code < 200 || code > 299) {
    // The refused ticket is dropped, but this request is not repeated; its picture goes without
    // OCR.
    if (code == 401) relay_->invalidateTicket();
    const QJsonObject error = QJsonDocument::fromJson(body).object();
    // The relay's code is logged only when the body has both fields as strings. A body that is not
    // JSON parses to an empty object and is logged as "-".
    const bool decodes = error.value(QStringLiteral("code")).isString() && error.value(QStringLiteral("message")).isString();
    logger_.notice("OCR declined (status=%{public}ld, code=%{public}s)",
                   {static_cast<long long>(code), decodes ? error.value(QStringLiteral("code")).toString() : QStringLiteral("-")});
    co_return std::nullopt;
  }
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  const QJsonValue ocrText = document.object().value(QStringLiteral("ocr_text"));
  // A missing or null `ocr_text` is a valid answer meaning no text, while a number or an object
  // there is rejected as an unexpected reply.
  if (parseError.error != QJsonParseError::NoError || !document.isObject() ||
      !(ocrText.isString() || ocrText.isNull() || ocrText.isUndefined())) {
    logger_.notice("OCR unavailable: %{public}s",
                   {parseError.error != QJsonParseError::NoError ? parseError.errorString() : QStringLiteral("unexpected reply")});
    co_return std::nullopt;
  }
  const std::optional<QString> text = ocrText.isString() ? std::optional<QString>(ocrText.toString()) : std::nullopt;
  logger_.info("OCR done (%{public}ld chars)", {static_cast<long long>(text ? text::graphemeCount(*text) : 0)});
  co_return text;
}

}  // namespace sorvane::delivery
