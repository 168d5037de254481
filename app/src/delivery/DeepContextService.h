#pragma once
// The context of what the user writes into, gathered while a dictation runs, for the LLM correction: the text
// before the caret in the application in front (over the accessibility bus) and the text of its window read by the
// relay's OCR from a picture of it. Both are fetched at once; each source fails on its own and silently (a log
// line), and gather() gives nothing only when neither gave a text.
//
// The picture goes only to the relay, over TLS with the usual certificate checks, with no redirect followed; the
// ticket is never logged. Text read from other applications is never logged either. The picture holds only the
// target window's own pixels: the window is the topmost one of the application in front (a window that names no
// process is never taken for it), and where other windows lie over it the picture is cut to the band they leave
// free, or not sent at all when that is under a quarter of the window. The OCR request is bounded as a whole (22 s,
// however the transfer goes), and cancel() aborts it.
//
// Thread-safety: main thread; gather() resumes there.

#include "src/core/Types.h"
#include "src/delivery/CursorContextReader.h"
#include "src/delivery/RelayAccess.h"

#include "platform/AccessibilityBus.h"
#include "platform/Logger.h"
#include "platform/PermissionProbe.h"
#include "platform/Workspace.h"

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QNetworkRequest>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace sorvane::delivery {

class DeepContextService final : public QObject {
  Q_OBJECT

 public:
  static constexpr qsizetype maxImageBytes = 10 * 1024 * 1024;
  static constexpr int jpegQuality = 70;
  static constexpr std::chrono::milliseconds ocrTimeout{22000};
  static constexpr int64_t windowTextLength = 2000;
  static inline const QString kOcrPath = QStringLiteral("/v1/ocr");

  struct Platform {
    platform::Workspace& workspace;
    platform::PermissionProbe& probe;
    platform::AccessibilityBus& bus;
  };

  // `relay` none: OCR is unavailable (logged at each gathering). `session` none: the service makes its own.
  DeepContextService(Platform platform, RelayAccess* relay, QNetworkAccessManager* session = nullptr,
                     platform::SystemLog& log = platform::SystemLog::standard());
  ~DeepContextService() override;

  QCoro::Task<std::optional<DeepContextData>> gather();
  // Ends the gathering under way: an OCR upload in flight is aborted, and none starts after.
  void cancel();
  // The whole OCR request's deadline (ocrTimeout unless a test sets another).
  void setRequestDeadline(std::chrono::milliseconds deadline) { requestDeadline_ = deadline; }

  // The steps of the window text, each on its own for tests.
  QCoro::Task<std::optional<QString>> recognizeFrontmostWindowText(std::optional<int64_t> pid);
  QCoro::Task<std::optional<QByteArray>> captureFrontmostWindow(std::optional<int64_t> pid);
  QCoro::Task<std::optional<QString>> requestOCR(QByteArray jpeg);
  // None when the image cannot be encoded.
  static std::optional<QByteArray> encodeJPEG(const QImage& image);

 private:
  Platform platform_;
  RelayAccess* relay_;
  QNetworkAccessManager* session_;
  std::unique_ptr<QNetworkAccessManager> ownSession_;
  platform::Logger logger_;
  CursorContextReader cursorReader_;
  std::chrono::milliseconds requestDeadline_ = ocrTimeout;
  uint64_t generation_ = 0;              // counts cancel() calls
  QPointer<QNetworkReply> upload_;       // the OCR request in flight
};

}  // namespace sorvane::delivery
