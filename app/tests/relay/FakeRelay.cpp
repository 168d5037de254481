/*
 * Starts the relay script with the identity it is to check, queues its answers and reads its
 * record back. Requests and stream events come from the server object as JSON entries; the methods
 * here filter them by path, connection or kind and decode their base64 payloads. Nothing is
 * cached, so each query shows the record as it stands at the call.
 */
#include "FakeRelay.h"

#include <QJsonArray>

namespace sorvane::online::test {

namespace {

// An identity without a key leaves the flag out altogether instead of passing an empty one;
// granted tickets repeat their flag, one each.
QStringList arguments(const FakeRelay::Identity& identity) {
  QStringList out{"--client-id", identity.clientId, "--salt", identity.salt, "--machine-id", identity.machineId};
  if (identity.authKey) out << "--auth-key" << *identity.authKey;
  for (const QString& ticket : identity.grantedTickets) out << "--ticket" << ticket;
  return out;
}

}  // namespace

// The arguments are read from identity_, not from the parameter, which has been moved from by
// then. This needs identity_ to stay declared before server_.
FakeRelay::FakeRelay(Identity identity)
    : identity_(std::move(identity)),
      server_(QStringLiteral(SORVANE_TEST_PYTHON), QStringLiteral(SORVANE_FAKE_RELAY), arguments(identity_)) {}

QString FakeRelay::host() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }

// A list of pairs, not a map, keeps repeated names and their order. An entry without headers gives
// an empty list.
QList<QPair<QByteArray, QByteArray>> FakeRelay::headers(const QJsonObject& request) {
  QList<QPair<QByteArray, QByteArray>> out;
  for (const QJsonValue& pair : request.value("header_list").toArray())
    out.append({pair[0].toString().toUtf8(), pair[1].toString().toUtf8()});
  return out;
}

QByteArray FakeRelay::body(const QJsonObject& request) {
  return QByteArray::fromBase64(request.value("body_b64").toString().toLatin1());
}

// The path is inserted last, so it replaces a "path" already in the reply.
void FakeRelay::script(const QString& path, QJsonObject reply) {
  reply.insert("path", path);
  server_.script(std::move(reply));
}

std::vector<QJsonObject> FakeRelay::requests(const QString& path) const {
  std::vector<QJsonObject> out;
  for (const QJsonObject& request : server_.requests()) {
    if (request.value("path").toString() == path) out.push_back(request);
  }
  return out;
}

std::vector<QJsonObject> FakeRelay::streamEvents(int connection) const {
  std::vector<QJsonObject> out;
  for (const QJsonObject& event : server_.events(QStringLiteral("stream"))) {
    if (connection == 0 || event.value("connection").toInt() == connection) out.push_back(event);
  }
  return out;
}

// Other kinds of event are skipped, and the pieces are joined in log order. Connection 0 would
// join the audio of all connections.
QByteArray FakeRelay::streamAudio(int connection) const {
  QByteArray audio;
  for (const QJsonObject& event : streamEvents(connection)) {
    if (event.value("kind").toString() == u"binary")
      audio += QByteArray::fromBase64(event.value("data_b64").toString().toLatin1());
  }
  return audio;
}

std::optional<QJsonObject> FakeRelay::waitForStream(int connection, const QString& kind,
                                                    std::chrono::milliseconds timeout) const {
  return server_.waitForEvent(
      [&](const QJsonObject& event) {
        return event.value("event").toString() == u"stream" && event.value("connection").toInt() == connection &&
               event.value("kind").toString() == kind;
      },
      timeout);
}

}  // namespace sorvane::online::test
