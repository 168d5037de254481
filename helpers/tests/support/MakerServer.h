#pragma once
// The loopback maker server (server/maker_server.py) as a test fixture: started on construction, stopped by its pid
// on destruction. Replies are scripted as JSON objects (see the server's header for the fields); every request the
// server saw can be read back.
//
//   MakerServer server;
//   server.script({{"path", "/feed"}, {"status", 200}, {"body", "<root/>"}});
//   auto reply = request(server.url("/feed", MakerServer::Https));
//
// url() gives only loopback addresses; requireLoopback() fails the running test for any other address, so no test
// reaches the internet by mistake.

#include "LoopbackServer.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>
#include <vector>

namespace halvo::test {

class MakerServer {
 public:
  // SecondHttp: another plain HTTP port serving the same scripts, a second origin.
  enum Scheme { Http, Https, SecondHttp };

  // Throws std::runtime_error when the server does not start.
  MakerServer();

  int port(Scheme scheme) const {
    return server_.ready().value(scheme == Https ? "https" : scheme == SecondHttp ? "http2" : "http").toInt();
  }
  // PEM file of this run's certificate authority.
  QString caFile() const { return server_.caFile(); }
  QUrl url(const QString& pathAndQuery, Scheme scheme = Http) const;

  // Sends one reply script and waits until the server has it in effect.
  void script(QJsonObject reply) { server_.script(std::move(reply)); }
  // Requests logged so far, oldest first: every request the server has answered is in it (the server's log is read
  // up to date first).
  std::vector<QJsonObject> requests() const { return server_.requests(); }
  // Waits for the n-th request (1-based); no value after the timeout.
  std::optional<QJsonObject> waitForRequest(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    return server_.waitForRequest(n, timeout);
  }

  // ADD_FAILURE()s unless the URL's host is 127.0.0.1, ::1 or localhost.
  static bool requireLoopback(const QUrl& url) { return sorvane::testkit::LoopbackServer::requireLoopback(url); }
  // A loopback port with nothing listening (bound, then closed).
  static int closedPort() { return sorvane::testkit::LoopbackServer::closedPort(); }

 private:
  sorvane::testkit::LoopbackServer server_;
};

}  // namespace halvo::test
