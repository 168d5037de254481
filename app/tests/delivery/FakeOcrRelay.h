#pragma once
// A relay stand-in for the OCR request: HTTPS on 127.0.0.1 (a free port) with a server certificate from a
// certificate authority made for this run with openssl. It records each request (method, path, headers in the
// order they came, body) and answers each with the next scripted reply, then closes the connection.
//
//   FakeOcrRelay relay;                       // trusted: its authority joins Qt's default TLS configuration
//   relay.replies.push_back({200, R"({"ocr_text":"hi"})"});
//   ... https://127.0.0.1:<relay.port()>/v1/ocr ...
//
// Main thread; the event loop must run while a client waits for it.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSslServer>
#include <QTemporaryDir>

#include <chrono>
#include <deque>
#include <memory>
#include <vector>

namespace sorvane::delivery::test {

class FakeOcrRelay {
 public:
  struct Reply {
    int status = 200;
    QByteArray body;
    QByteArray extraHeaders;  // full lines, each ending in "\r\n"
    // Non-zero: the body goes one byte per interval, so the transfer is never idle for long but takes its time.
    std::chrono::milliseconds trickle{0};
  };
  struct Request {
    QByteArray method;
    QByteArray path;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
  };

  // `trusted` false: the certificate comes from an authority the client does not know.
  explicit FakeOcrRelay(bool trusted = true);
  ~FakeOcrRelay();

  quint16 port() const { return server_.serverPort(); }
  // The PEM file of the authority that signed the server's certificate.
  QString caFile() const { return dir_.filePath(QStringLiteral("ca.pem")); }

  std::deque<Reply> replies;       // an empty script answers 500
  std::vector<Request> requests;   // complete requests, in order
  int handshakeFailures = 0;

 private:
  void accept();

  QTemporaryDir dir_;
  QSslServer server_;
};

}  // namespace sorvane::delivery::test
