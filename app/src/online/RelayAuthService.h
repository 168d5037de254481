#pragma once
// The relay login ticket: fetched with the device user hash from "/v1/auth/ticket", cached while it expires more
// than 60 s ahead, and shared: callers that ask while a fetch runs wait for that fetch, so however many ask at
// once one request goes out and all get the same ticket or the same error. A caller that stops waiting leaves the
// fetch running; its result is cached as usual. invalidate() forgets the cached ticket (after a 401 of another
// relay call); a running fetch is not touched. The service never retries or waits itself: the relay's wait
// travels to the caller inside the error.
//
// The ticket is never logged. A ticket holding a byte outside 0x21...0x7E is an unreadable answer (it would write
// raw into every later request's headers).
//
// Threads: a main-thread object; ticket() resumes on the main thread.

#include "src/core/Clock.h"
#include "src/online/DeviceIdentityService.h"
#include "src/online/RelayAuthError.h"
#include "src/online/RelayConfig.h"

#include "common/Expected.h"
#include "platform/Logger.h"

#include <qcoro/qcorotask.h>

#include <QDateTime>
#include <QNetworkRequest>
#include <QObject>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace sorvane::online {

class RelayAuthService final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds renewMargin{60};
  static constexpr std::chrono::seconds requestTimeout{10};
  static inline const QString kTicketPath = QStringLiteral("/v1/auth/ticket");

  using TicketResult = quillon::Expected<QString, TicketError>;

  // `config`, `identity`, `clock` and `log` outlive the service. `session` none: the service makes its own.
  RelayAuthService(const RelayConfig& config, const DeviceIdentityService& identity, const Clock& clock,
                   QNetworkAccessManager* session = nullptr,
                   platform::SystemLog& log = platform::SystemLog::standard());
  ~RelayAuthService() override;

  QCoro::Task<TicketResult> ticket();
  void invalidate();
  // The whole ticket request's deadline (requestTimeout unless a test sets another).
  void setRequestDeadline(std::chrono::milliseconds deadline) { requestDeadline_ = deadline; }

  // The ticket request as sent for `userHash` (headers in their fixed order).
  QNetworkRequest ticketRequest(const QString& userHash) const;
  // The error of a refused ticket request, logged with the relay's code and message (and a hint on a signature
  // refusal).
  RelayAuthError rejectionError(int status, const QByteArray& body, const std::optional<QByteArray>& retryAfter) const;
  // A 2xx answer's ticket and expiry, or why it cannot be used.
  static quillon::Expected<std::pair<QString, QDateTime>, RelayDecodingError> decodeTicketResponse(const QByteArray& body);

 signals:
  // A fetch ended (its result is in the fetch the waiters hold).
  void fetchEnded();

 private:
  struct Fetch {
    std::optional<TicketResult> result;
  };

  std::shared_ptr<Fetch> startFetch();
  void endFetch(const std::shared_ptr<Fetch>& fetch, TicketResult result);
  TicketResult resultOf(const RelayReply& reply);

  const RelayConfig& config_;
  const DeviceIdentityService& identity_;
  const Clock& clock_;
  QNetworkAccessManager* session_;
  std::unique_ptr<QNetworkAccessManager> ownSession_;
  platform::Logger logger_;

  std::optional<QString> cachedTicket_;
  std::optional<QDateTime> cachedExpiresAt_;
  std::shared_ptr<Fetch> inflight_;
  std::chrono::milliseconds requestDeadline_ = requestTimeout;
};

}  // namespace sorvane::online
