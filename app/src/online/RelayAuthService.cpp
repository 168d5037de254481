/*
 * Obtains the relay ticket over HTTP and shares one cached copy and one running request among
 * concurrent callers. ticket() answers from the cache or joins the fetch in inflight_, starting
 * one if there is none, and then sleeps on fetchEnded until that fetch holds a result. The network
 * reply runs through resultOf(), which fills the cache on success, and endFetch(), which publishes
 * the result and wakes the waiters. Waiters hold the Fetch by shared pointer, so its result
 * outlives the reset of inflight_.
 */
#include "src/online/RelayAuthService.h"

#include "src/online/ClientAuthSigner.h"
#include "src/online/RelayJson.h"

#include <qcoro/qcorosignal.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace sorvane::online {

namespace {

const QString kClockHint = QStringLiteral(
    "key / client_id mismatch or clock skew > 2 min; retrying will not help — check this computer's date & time");

// Space (0x20), DEL (0x7F), line breaks and non-ASCII characters all fail, so a ticket that passes
// stays within one header line.
bool isHeaderSafe(const QString& ticket) {
  for (QChar c : ticket) {
    if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
  }
  return true;
}

}  // namespace

RelayAuthService::RelayAuthService(const RelayConfig& config, const DeviceIdentityService& identity,
                                   const Clock& clock, QNetworkAccessManager* session, platform::SystemLog& log)
    : config_(config), identity_(identity), clock_(clock), session_(session),
      logger_(QStringLiteral("RelayAuthService"), log) {
  // session_ is the pointer used everywhere; ownSession_ is set only when the caller gave no
  // manager, so a manager passed in is never deleted here.
  if (!session_) {
    ownSession_ = std::make_unique<QNetworkAccessManager>();
    session_ = ownSession_.get();
  }
}

RelayAuthService::~RelayAuthService() = default;

QCoro::Task<RelayAuthService::TicketResult> RelayAuthService::ticket() {
  // The comparison is strict and in milliseconds: with 60000 ms left a new ticket is fetched, with
  // 60001 ms the cached one is still handed out.
  if (cachedTicket_ && cachedExpiresAt_ &&
      clock_.now().msecsTo(*cachedExpiresAt_) > std::chrono::milliseconds(renewMargin).count()) {
    // A copy: QCoro's return_value(U&&) moves even from an lvalue, which would empty the cache.
    TicketResult cached = *cachedTicket_;
    co_return cached;
  }
  // A fetch may end at once (no user hash): its result is then already there.
  const std::shared_ptr<Fetch> fetch = inflight_ ? inflight_ : startFetch();
  while (!fetch->result) co_await qCoro(this, &RelayAuthService::fetchEnded);
  TicketResult result = *fetch->result;  // a copy: the other waiters read it too
  co_return result;
}

// A fetch already running when this is called still stores its ticket in the cache when it ends,
// and later callers then get that one.
void RelayAuthService::invalidate() {
  cachedTicket_.reset();
  cachedExpiresAt_.reset();
}

QNetworkRequest RelayAuthService::ticketRequest(const QString& userHash) const {
  RelayRequest::Headers headers{{"Content-Type", "application/json"}, {"X-Client-Id", config_.clientId().toUtf8()}};
  // Without a signature the request still goes out, just lacking X-Client-Auth. The signature
  // takes the current time, so a request built earlier carries an older one.
  if (const std::optional<QString> signature = ClientAuthSigner::signature(config_, userHash, clock_.now()))
    headers.append({"X-Client-Auth", signature->toLatin1()});
  return RelayRequest::make(config_.baseUrl(), kTicketPath, requestTimeout, headers);
}

std::shared_ptr<RelayAuthService::Fetch> RelayAuthService::startFetch() {
  auto fetch = std::make_shared<Fetch>();
  // Set before the hash is checked, so that endFetch() finds this fetch in inflight_ and clears it
  // on the early failure too. Left in place, an ended fetch would hand its old error to every
  // later caller.
  inflight_ = fetch;
  const std::optional<QString> userHash = identity_.cachedUserHash();
  if (!userHash) {
    // This emits fetchEnded before the caller has begun to wait. ticket() tests the result before
    // its first co_await, so it does not sleep on a signal that has already passed.
    endFetch(fetch, quillon::unexpected(TicketError{RelayAuthError::missingUserHash()}));
    return fetch;
  }
  QJsonObject body{{QStringLiteral("user_hash"), *userHash}};
  QNetworkReply* reply =
      RelayRequest::post(*session_, ticketRequest(*userHash), QJsonDocument(body).toJson(QJsonDocument::Compact),
                         requestDeadline_)
          .release();
  QPointer<RelayAuthService> self(this);
  connect(reply, &QNetworkReply::finished, this, [self, fetch, reply] {
    // Deferred because the reply is still emitting finished() here; deleting it directly would
    // destroy the sender inside its own signal.
    reply->deleteLater();
    if (!self) return;
    self->endFetch(fetch, self->resultOf(RelayRequest::finished(*reply)));
  });
  return fetch;
}

// The order matters: inflight_ is cleared and the result stored before the signal, since a waiter
// resumed by it reads the result and may call ticket() again, which must not join the ended fetch.
// The signal does not say which fetch ended, so each waiter checks its own and goes back to
// waiting if that one is still open.
void RelayAuthService::endFetch(const std::shared_ptr<Fetch>& fetch, TicketResult result) {
  if (inflight_ == fetch) inflight_.reset();
  fetch->result = std::move(result);
  emit fetchEnded();
}

// Every failure returns before the cache is written, so a failed fetch leaves the cached members
// as they were. A ticket with 30 s to live is stored and given to the current waiters, but the
// next ticket() call finds it inside renewMargin and fetches again.
RelayAuthService::TicketResult RelayAuthService::resultOf(const RelayReply& reply) {
  if (!reply) return quillon::unexpected(TicketError{reply.error()});
  const RelayAnswer& answer = *reply;
  if (!answer.isSuccess())
    return quillon::unexpected(TicketError{rejectionError(answer.status, answer.body, answer.retryAfter)});
  auto decoded = decodeTicketResponse(answer.body);
  if (!decoded) return quillon::unexpected(TicketError{decoded.error()});
  const auto& [ticket, expiresAt] = *decoded;
  cachedTicket_ = ticket;
  cachedExpiresAt_ = expiresAt;
  logger_.info("Auth ticket acquired (expires in %ld s)", {static_cast<long long>(clock_.now().secsTo(expiresAt))});
  return ticket;
}

// Checks run from the outside in: JSON object, ticket text, expiry present, expiry readable,
// ticket characters. The first that fails supplies the message. No message quotes the ticket,
// because describe() passes these texts on.
quillon::Expected<std::pair<QString, QDateTime>, RelayDecodingError> RelayAuthService::decodeTicketResponse(
    const QByteArray& body) {
  QJsonParseError parseError;
  const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
  if (!document.isObject()) {
    return quillon::unexpected(RelayDecodingError{
        parseError.error != QJsonParseError::NoError ? QStringLiteral("The ticket answer is not JSON: ") + parseError.errorString()
                                                      : QStringLiteral("The ticket answer is not a JSON object")});
  }
  const QJsonObject object = document.object();
  const QJsonValue ticket = object.value(QStringLiteral("ticket"));
  if (!ticket.isString()) return quillon::unexpected(RelayDecodingError{QStringLiteral("The ticket answer has no \"ticket\" text")});
  if (!object.contains(QStringLiteral("expires_at")))
    return quillon::unexpected(RelayDecodingError{QStringLiteral("The ticket answer has no \"expires_at\"")});
  const quillon::Expected<QDateTime, QString> expiresAt = RelayJson::decodeDate(object.value(QStringLiteral("expires_at")));
  if (!expiresAt) return quillon::unexpected(RelayDecodingError{expiresAt.error()});
  if (!isHeaderSafe(ticket.toString()))
    return quillon::unexpected(RelayDecodingError{QStringLiteral("The ticket holds characters a header cannot carry")});
  return std::pair{ticket.toString(), *expiresAt};
}

RelayAuthError RelayAuthService::rejectionError(int status, const QByteArray& body,
                                                const std::optional<QByteArray>& retryAfter) const {
  const std::optional<RelayJson::ErrorBody> error = RelayJson::decodeErrorBody(body);
  const std::optional<QString> code = error ? std::optional<QString>(error->code) : std::nullopt;
  // An empty optional compares unequal to any text, so a refusal without a readable error body is
  // never taken for a signature refusal.
  const bool hinted = code == QStringLiteral("client_auth_invalid");
  QStringList detail;
  if (hinted) detail << kClockHint;
  if (error) detail << error->message;
  QString line = QStringLiteral("Ticket request failed (status=%1, code=%2)").arg(status).arg(code.value_or(QStringLiteral("-")));
  // The joined text is tested rather than the list, because a relay message may be empty and would
  // leave a dangling dash. With code "busy" and message "Try later" at status 503 the line reads
  // "Ticket request failed (status=503, code=busy) — Try later".
  if (!detail.join(QString()).isEmpty()) line += QStringLiteral(" — ") + detail.join(QStringLiteral(". "));
  if (hinted) {
    logger_.error("%{public}s", {line});
  } else {
    logger_.notice("%{public}s", {line});
  }
  // The clock is needed for a Retry-After given as a date, which becomes a distance from now.
  return RelayAuthError::rejected(status, code, RelayJson::parseRetryAfter(retryAfter, clock_.now()));
}

}  // namespace sorvane::online
