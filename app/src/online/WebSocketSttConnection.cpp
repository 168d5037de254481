/*
 * Passes a QWebSocket's events on to replaceable handlers and sends messages through it. The
 * constructor connects the socket's signals once; setHandlers() only swaps the functions they look
 * up, so it belongs before open() if no event is to be missed. A short write comes back as the
 * socket's error text, a full one as nullopt.
 */
#include "src/online/WebSocketSttConnection.h"

#include "src/online/RelayRequest.h"

#include <QWebSocket>

namespace sorvane::online {

WebSocketSttConnection::WebSocketSttConnection() : socket_(new QWebSocket()) {
  // The TLS settings have to be in place before open(), whose handshake uses them.
  socket_->setSslConfiguration(RelayRequest::tlsConfiguration());
  // Each handler is read when the event comes, so that setHandlers() applies at once, and copied before it runs,
  // so that it may replace the handlers or destroy this connection.
  QObject::connect(socket_, &QWebSocket::connected, socket_, [this] {
    if (auto handler = handlers_.connected) handler();
  });
  QObject::connect(socket_, &QWebSocket::textMessageReceived, socket_, [this](const QString& text) {
    if (auto handler = handlers_.textMessage) handler(text);
  });
  QObject::connect(socket_, &QWebSocket::aboutToClose, socket_, [this] {
    if (auto handler = handlers_.aboutToClose) handler();
  });
  QObject::connect(socket_, &QWebSocket::disconnected, socket_, [this] {
    if (auto handler = handlers_.disconnected) handler();
  });
  // Qt 6.4 names the error signal error().
  QObject::connect(socket_, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket_,
                   [this](QAbstractSocket::SocketError) {
                     if (auto handler = handlers_.error) handler(socket_->errorString());
                   });
}

// The connections have the socket as their context, so they would outlive this object. They are
// cut before abort(), whose signals would otherwise run lambdas on a connection being destroyed.
WebSocketSttConnection::~WebSocketSttConnection() {
  if (!socket_) return;
  QObject::disconnect(socket_, nullptr, nullptr, nullptr);
  socket_->abort();
  socket_->deleteLater();
}

void WebSocketSttConnection::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

void WebSocketSttConnection::open(const QNetworkRequest& request) { socket_->open(request); }

std::optional<QString> WebSocketSttConnection::sendBinary(const QByteArray& message) {
  if (socket_->sendBinaryMessage(message) < message.size()) return socket_->errorString();
  return std::nullopt;
}

std::optional<QString> WebSocketSttConnection::sendText(const QString& message) {
  // The result counts bytes, so it is compared with the UTF-8 length: "é" is one QChar but two
  // bytes. An empty message gives 0 < 0 and counts as sent.
  if (socket_->sendTextMessage(message) < message.toUtf8().size()) return socket_->errorString();
  return std::nullopt;
}

void WebSocketSttConnection::close() { socket_->close(QWebSocketProtocol::CloseCodeNormal); }

void WebSocketSttConnection::abort() { socket_->abort(); }

int WebSocketSttConnection::closeCode() const { return static_cast<int>(socket_->closeCode()); }

}  // namespace sorvane::online
