#pragma once
// Every HTTP call to the relay is built, sent and read here: a POST to the relay's base URL plus the call's path,
// with the call's headers in order, no cache and no cookies, no redirect followed (a redirect would carry the
// ticket elsewhere), certificates always checked against the system's authorities plus the file that
// SORVANE_RELAY_CA_FILE names, Qt's idle time-out and a deadline for the whole request (a relay that trickles
// bytes cannot keep a call open). finished() sorts a finished reply into an answer or a transport failure.
//
// Qt ends an idle time-out exactly like abort() (OperationCanceledError); cancel() records the caller's own aborts,
// so that an end without one reads as a time-out.
//
// Thread-safety: main thread (the network access manager's).

#include "src/online/RelayConfig.h"

#include "common/Expected.h"

#include <QByteArray>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace sorvane::online {

// How a relay call ended without an HTTP answer.
struct RelayTransportError {
  enum class Kind { timedOut, cancelled, failed };
  Kind kind = Kind::failed;
  QString message;
  bool operator==(const RelayTransportError&) const = default;
};

// An HTTP answer; a status outside 200...299 is a refusal.
struct RelayAnswer {
  int status = 0;
  QByteArray body;
  std::optional<QByteArray> retryAfter;  // the raw Retry-After header
  bool isSuccess() const { return status >= 200 && status <= 299; }
  bool operator==(const RelayAnswer&) const = default;
};

using RelayReply = quillon::Expected<RelayAnswer, RelayTransportError>;

class RelayRequest {
 public:
  using Headers = QList<QPair<QByteArray, QByteArray>>;

  // A POST to `baseUrl` with `path` appended (a trailing slash of the base dropped), `headers` in their order.
  static QNetworkRequest make(const QUrl& baseUrl, const QString& path, std::chrono::milliseconds timeout,
                              const Headers& headers);
  // A call that bears the ticket and names the client (OCR, correction, select-to-edit): Content-Type,
  // Authorization "Bearer <ticket>", X-Client-Id, X-Client-Version, in that order.
  static QNetworkRequest withTicket(const RelayConfig& config, const QString& path, const QByteArray& contentType,
                                    const QString& ticket, std::chrono::milliseconds timeout);
  static QNetworkRequest withTicket(const QUrl& baseUrl, const QString& clientId, const QString& clientVersion,
                                    const QString& path, const QByteArray& contentType, const QString& ticket,
                                    std::chrono::milliseconds timeout);
  // Sends `request` and arms the whole-request deadline on the reply (the timer goes with the reply).
  static std::unique_ptr<QNetworkReply> post(QNetworkAccessManager& session, const QNetworkRequest& request,
                                             const QByteArray& body, std::chrono::milliseconds deadline);
  // The caller's own abort: finished() reports it as cancelled.
  static void cancel(QNetworkReply& reply);
  // The finished reply sorted: an HTTP answer, or why there is none.
  static RelayReply finished(QNetworkReply& reply);
  // The system's authorities plus those of SORVANE_RELAY_CA_FILE; peers always verified.
  static QSslConfiguration tlsConfiguration();
};

}  // namespace sorvane::online
