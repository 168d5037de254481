/*
 * Scripts the server side of an OCR exchange over real TLS. The constructor makes a throwaway
 * authority and server certificate in a temporary folder, loads them into the server and starts
 * listening. From then on the event loop drives everything: accept() takes each connection whose
 * handshake is done, bytes gather in an Incoming until the request is whole, and the request is
 * recorded before the next reply is taken from the script. Tests share `replies`, `requests` and
 * `handshakeFailures` with these handlers.
 */
#include "FakeOcrRelay.h"

#include <QTimer>

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <stdexcept>

namespace sorvane::delivery::test {

namespace {

// Runs in `dir`, so the bare file names in the arguments land beside each other there. A missing
// program, a run over 30 seconds and a non-zero exit code all throw, with what openssl printed as
// the reason.
void openssl(const QString& dir, const QStringList& args) {
  QProcess process;
  process.setWorkingDirectory(dir);
  process.start(QStringLiteral("openssl"), args);
  if (!process.waitForFinished(30000) || process.exitCode() != 0)
    throw std::runtime_error("openssl failed: " + process.readAllStandardError().toStdString());
}

QByteArray readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
  return file.readAll();
}

// A request as far as it has come in; complete once the headers and Content-Length bytes of body are there.
struct Incoming {
  QByteArray data;
  // Parses from the start on each call, so it can be asked again after every arrival. `out` may be
  // partly filled when the answer is false.
  bool complete(FakeOcrRelay::Request& out) const {
    const qsizetype end = data.indexOf("\r\n\r\n");
    if (end < 0) return false;
    // Splitting at "\n" leaves a "\r" on the lines, which the trimmed() calls below take off.
    // value() gives an empty array for a missing part, so a malformed request line does not index
    // out of range.
    const QList<QByteArray> lines = data.left(end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    out = {};
    out.method = start.value(0);
    out.path = start.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const qsizetype colon = lines[i].indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = lines[i].left(colon).trimmed();
      const QByteArray value = lines[i].mid(colon + 1).trimmed();
      out.headers.append({name, value});
      if (name.compare("content-length", Qt::CaseInsensitive) == 0) length = value.toLongLong();
    }
    // For "POST /v1/ocr HTTP/1.1" with the one header "Content-Length: 2", `end` is 40, the body
    // starts at 44 and 46 bytes must be there. Without a Content-Length the length stays 0 and the
    // headers alone complete the request.
    if (data.size() < end + 4 + length) return false;
    out.body = data.mid(end + 4, length);
    return true;
  }
};

}  // namespace

FakeOcrRelay::FakeOcrRelay(bool trusted) {
  const QString d = dir_.path();
  // Elliptic-curve keys: quick to make for every test.
  openssl(d, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
              "-subj", "/CN=Sorvane test authority"});
  openssl(d, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
              "/CN=127.0.0.1"});
  // TLS clients that connect by address look for it in subjectAltName. The file must be closed,
  // and so flushed, before openssl reads it for the signing below.
  QFile ext(d + QStringLiteral("/san.ext"));
  ext.open(QIODevice::WriteOnly);
  ext.write("subjectAltName=IP:127.0.0.1\n");
  ext.close();
  openssl(d, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-out",
              "server.pem", "-days", "2", "-extfile", "san.ext"});

  // This changes the default configuration of the whole process. Each relay has an authority of
  // its own, so a later untrusted relay is still unknown to clients.
  if (trusted) {
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.addCaCertificates(QSslCertificate::fromData(readFile(d + QStringLiteral("/ca.pem"))));
    QSslConfiguration::setDefaultConfiguration(client);
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificate(QSslCertificate(readFile(d + QStringLiteral("/server.pem"))));
  config.setPrivateKey(QSslKey(readFile(d + QStringLiteral("/server.key")), QSsl::Ec));
  config.setPeerVerifyMode(QSslSocket::VerifyNone);
  server_.setSslConfiguration(config);
  // QSslServer announces a connection once its handshake is done; failed handshakes arrive through
  // errorOccurred and are counted there.
  QObject::connect(&server_, &QSslServer::pendingConnectionAvailable, &server_, [this] { accept(); });
  QObject::connect(&server_, &QSslServer::errorOccurred, &server_, [this](QSslSocket*, QAbstractSocket::SocketError) {
    ++handshakeFailures;
  });
  QObject::connect(&server_, &QSslServer::peerVerifyError, &server_, [this](QSslSocket*, const QSslError&) {});
  if (!server_.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("the fake relay cannot listen");
}

FakeOcrRelay::~FakeOcrRelay() = default;

void FakeOcrRelay::accept() {
  while (QTcpSocket* next = server_.nextPendingConnection()) {
    auto* socket = static_cast<QSslSocket*>(next);
    // One buffer per connection, owned by the readyRead handler, because a request can arrive in
    // several pieces.
    auto incoming = std::make_shared<Incoming>();
    QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, incoming] {
      incoming->data += socket->readAll();
      Request request;
      if (!incoming->complete(request)) return;
      requests.push_back(request);
      Reply reply{500, QByteArrayLiteral("{}"), {}};
      if (!replies.empty()) {
        reply = replies.front();
        replies.pop_front();
      }
      // Content-Length gives the full body size even when the body trickles, so the client knows
      // that more is to come.
      QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + " Scripted\r\n";
      out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
      out += reply.extraHeaders + "Connection: close\r\n\r\n";
      if (reply.trickle.count() == 0) {
        socket->write(out + reply.body);
        socket->disconnectFromHost();
        return;
      }
      socket->write(out);
      // The timer is the socket's child, so it ends with the socket if the client leaves early.
      auto* timer = new QTimer(socket);
      auto left = std::make_shared<QByteArray>(reply.body);
      // The check for an empty rest comes before the write, so the close follows one interval
      // after the last byte: three bytes at 10 ms go out at 10, 20 and 30 ms, and the connection
      // closes at 40 ms.
      QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, left] {
        if (left->isEmpty()) {
          timer->stop();
          socket->disconnectFromHost();
          return;
        }
        socket->write(left->left(1));
        left->remove(0, 1);
      });
      timer->start(reply.trickle);
    });
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
  }
}

}  // namespace sorvane::delivery::test
