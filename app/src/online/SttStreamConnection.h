#pragma once
// The seam before the speech stream's socket: one websocket connection as the stream client sees it. The product
// uses WebSocketSttConnection (a QWebSocket); tests script one.
//
// The handlers report the socket's own events as they come, without interpretation: the client reads them (a
// socket's close code is not trustworthy on its own, see RelaySttStreamClient). Binary messages from the peer are
// not reported. A handler may destroy the connection's owner; the connection then reports nothing more.
//
// Thread-safety: one thread (the main thread in the application).

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>

#include <functional>
#include <optional>

namespace sorvane::online {

class SttStreamConnection {
 public:
  struct Handlers {
    std::function<void()> connected;                     // the handshake has completed
    std::function<void(const QString&)> textMessage;     // one text message from the peer
    std::function<void()> aboutToClose;                  // a close has begun (the peer's or our own)
    std::function<void()> disconnected;                  // the connection is gone
    std::function<void(const QString&)> error;           // a socket error, with its description
  };

  virtual ~SttStreamConnection() = default;

  // Replaces the handlers; empty handlers report nothing.
  virtual void setHandlers(Handlers handlers) = 0;
  // Starts the handshake; returns at once.
  virtual void open(const QNetworkRequest& request) = 0;
  // Hands one message to the socket; the error's description when it could not.
  virtual std::optional<QString> sendBinary(const QByteArray& message) = 0;
  virtual std::optional<QString> sendText(const QString& message) = 0;
  // Starts a close with code 1000.
  virtual void close() = 0;
  // Drops the connection without a close frame.
  virtual void abort() = 0;
  // The close code the socket reports.
  virtual int closeCode() const = 0;
};

}  // namespace sorvane::online
