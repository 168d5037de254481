#pragma once
// The loopback relay (fake_relay.py) as a test fixture: started on construction with the identity it checks,
// stopped by its pid on destruction. Its address is for RelayBaseHost; its authority's PEM file for
// SORVANE_RELAY_CA_FILE.
//
//   FakeRelay relay;
//   relay.script("/v1/auth/ticket", {{"status", 503}, {"headers", QJsonObject{{"Retry-After", "7"}}}});
//   ... RelayBaseHost = relay.host() ...
//   relay.requests("/v1/auth/ticket").size();
//   relay.script("/v1/speechmatics/stream", {{"steps", QJsonArray{QJsonObject{{"at", 3200}, {"close", 4001}}}}});
//   relay.streamAudio(1);

#include "LoopbackServer.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace sorvane::online::test {

class FakeRelay {
 public:
  struct Identity {
    QString clientId = QStringLiteral("client-test");
    QString salt = QStringLiteral("test-salt-0123456789");
    QString machineId = QStringLiteral("0123456789abcdef0123456789abcdef");
    std::optional<QString> authKey = QStringLiteral("test-client-auth-key");
    QStringList grantedTickets;  // taken as granted from the start
  };

  FakeRelay() : FakeRelay(Identity()) {}
  explicit FakeRelay(Identity identity);

  const Identity& identity() const { return identity_; }
  // "127.0.0.1:<port>", for RelayBaseHost.
  QString host() const;
  QString caFile() const { return server_.caFile(); }
  int port() const { return server_.ready().value("https").toInt(); }

  // Queues the next answer of `path` (see fake_relay.py for the fields).
  void script(const QString& path, QJsonObject reply);
  // The requests to `path` so far, oldest first.
  std::vector<QJsonObject> requests(const QString& path) const;
  // The speech stream's logged events ("open", "binary", "text", "violation", "closed"; see fake_relay.py) of
  // connection `connection` (1-based), or of every connection for 0.
  std::vector<QJsonObject> streamEvents(int connection = 0) const;
  // The audio bytes connection `connection` received, in order.
  QByteArray streamAudio(int connection) const;
  // Waits for the stream event of `kind` on `connection`; no value after the timeout.
  std::optional<QJsonObject> waitForStream(int connection, const QString& kind,
                                           std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // A logged request's headers, in the order they came; its body.
  static QList<QPair<QByteArray, QByteArray>> headers(const QJsonObject& request);
  static QByteArray body(const QJsonObject& request);

 private:
  Identity identity_;
  testkit::LoopbackServer server_;
};

}  // namespace sorvane::online::test
