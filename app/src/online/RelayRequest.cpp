/*
 * Builds the relay's POST requests, sends them and reads the finished replies. withTicket()
 * supplies the identity headers and leaves the rest to make(); post() sends the result and arms
 * the deadline. What must be remembered between these static calls is stored as dynamic properties
 * on the reply, written by post() and cancel() and read by finished(). finished() therefore
 * expects a reply that came from post() and has ended.
 */
#include "src/online/RelayRequest.h"

#include "platform/WholeRequestDeadline.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslCertificate>

namespace sorvane::online {

namespace {

constexpr const char* kCancelled = "sorvaneRelayCancelled";
constexpr const char* kDeadline = "sorvaneRelayDeadlineMs";

}  // namespace

QSslConfiguration RelayRequest::tlsConfiguration() {
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  const QString caFile = qEnvironmentVariable("SORVANE_RELAY_CA_FILE");
  if (!caFile.isEmpty()) {
    // A path that is missing or holds no PEM certificate yields an empty list, and the default
    // authorities alone then apply.
    QList<QSslCertificate> extra = QSslCertificate::fromPath(caFile, QSsl::Pem);
    if (!extra.isEmpty()) tls.addCaCertificates(extra);
  }
  return tls;
}

QNetworkRequest RelayRequest::make(const QUrl& baseUrl, const QString& path, std::chrono::milliseconds timeout,
                                   const Headers& headers) {
  QUrl url = baseUrl;
  // `path` must begin with a slash, since all trailing slashes of the base are dropped: "/relay//"
  // with "/v1/llm/correct" becomes "/relay/v1/llm/correct", and a bare "/" becomes an empty
  // prefix.
  QString base = url.path();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  url.setPath(base + path);
  QNetworkRequest request(url);
  for (const auto& [name, value] : headers) request.setRawHeader(name, value);
  request.setTransferTimeout(static_cast<int>(timeout.count()));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  if (url.scheme() == QLatin1String("https")) request.setSslConfiguration(tlsConfiguration());
  return request;
}

QNetworkRequest RelayRequest::withTicket(const RelayConfig& config, const QString& path, const QByteArray& contentType,
                                         const QString& ticket, std::chrono::milliseconds timeout) {
  return withTicket(config.baseUrl(), config.clientId(), config.clientVersion(), path, contentType, ticket, timeout);
}

QNetworkRequest RelayRequest::withTicket(const QUrl& baseUrl, const QString& clientId, const QString& clientVersion,
                                         const QString& path, const QByteArray& contentType, const QString& ticket,
                                         std::chrono::milliseconds timeout) {
  return make(baseUrl, path, timeout,
              {{"Content-Type", contentType},
               {"Authorization", "Bearer " + ticket.toUtf8()},
               {"X-Client-Id", clientId.toUtf8()},
               {"X-Client-Version", clientVersion.toUtf8()}});
}

std::unique_ptr<QNetworkReply> RelayRequest::post(QNetworkAccessManager& session, const QNetworkRequest& request,
                                                  const QByteArray& body, std::chrono::milliseconds deadline) {
  std::unique_ptr<QNetworkReply> reply(session.post(request, body));
  reply->setProperty(kDeadline, static_cast<qlonglong>(deadline.count()));
  platform::abortAfter(*reply, deadline);
  return reply;
}

void RelayRequest::cancel(QNetworkReply& reply) {
  // A stop that comes after the end must not turn a complete answer into a cancelled one.
  if (reply.isFinished()) return;
  // Marked before abort(), which can emit finished() before it returns; a handler that sorts the
  // reply there would otherwise read a time-out.
  reply.setProperty(kCancelled, true);
  reply.abort();
}

RelayReply RelayRequest::finished(QNetworkReply& reply) {
  using Kind = RelayTransportError::Kind;
  // The causes recorded on the reply are read before its error code, which cannot tell them apart.
  // A call that was cancelled is reported as cancelled even if its deadline has run out as well.
  if (reply.property(kCancelled).toBool()) return quillon::unexpected(RelayTransportError{Kind::cancelled, QStringLiteral("cancelled")});
  if (platform::deadlineExpired(reply)) {
    // The property holds milliseconds: 60000 is reported as "within 60 s", 1500 as "within 1.5 s".
    const double seconds = static_cast<double>(reply.property(kDeadline).toLongLong()) / 1000.0;
    return quillon::unexpected(RelayTransportError{
        Kind::timedOut, QStringLiteral("no complete answer within %1 s").arg(seconds)});
  }
  const QNetworkReply::NetworkError error = reply.error();
  // Qt ends its idle time-out as it ends an abort; ours are recorded above, so this one is the time-out.
  if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError)
    return quillon::unexpected(RelayTransportError{Kind::timedOut, QStringLiteral("the request timed out")});
  // Qt also sets an error for an HTTP refusal, such as AuthenticationRequiredError for 401, yet
  // that is an answer whose status and body the caller needs. Such codes start at
  // ContentAccessDenied, so only smaller ones, proxy errors included, count as transport failures,
  // as does a reply without a status.
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  // Errors below 100 are the connection's (refused, closed, TLS, proxy): the answer, if any began, is not whole.
  const bool transportFailed = error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
  if (!status.isValid() || transportFailed)
    return quillon::unexpected(RelayTransportError{Kind::failed, reply.errorString()});
  RelayAnswer answer{status.toInt(), reply.readAll(), std::nullopt};
  if (reply.hasRawHeader("Retry-After")) answer.retryAfter = reply.rawHeader("Retry-After");
  return answer;
}

}  // namespace sorvane::online
