#pragma once
// The speech stream's connection over a QWebSocket with the relay's TLS rules (RelayRequest::tlsConfiguration).
// The socket is released with deleteLater(), so the connection may be destroyed from inside one of its handlers.
//
// Thread-safety: the thread that created it, which runs a Qt event loop.

#include "src/online/SttStreamConnection.h"

#include <QPointer>

class QWebSocket;

namespace sorvane::online {

class WebSocketSttConnection final : public SttStreamConnection {
 public:
  WebSocketSttConnection();
  ~WebSocketSttConnection() override;
  WebSocketSttConnection(const WebSocketSttConnection&) = delete;
  WebSocketSttConnection& operator=(const WebSocketSttConnection&) = delete;

  void setHandlers(Handlers handlers) override;
  void open(const QNetworkRequest& request) override;
  std::optional<QString> sendBinary(const QByteArray& message) override;
  std::optional<QString> sendText(const QString& message) override;
  void close() override;
  void abort() override;
  int closeCode() const override;

 private:
  QPointer<QWebSocket> socket_;
  Handlers handlers_;
};

}  // namespace sorvane::online
