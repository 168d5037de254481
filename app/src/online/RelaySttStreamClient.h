#pragma once
// One websocket connection to the relay's speech stream: sends 16 kHz mono audio as LINEAR16 binary messages and
// one end-of-stream text, turns every inbound JSON text frame into an SttInboundFrame, and reports the end of the
// connection once, as an SttCloseReason. It knows nothing of sessions, retries or fallback; a client is used for
// one connection, a reconnect uses a new client.
//
// How the end is read (a socket's close code alone is not trustworthy: it reads 1000 after a drop without a close
// frame, a refused handshake or a TLS failure, which would end a dictation quietly instead of falling back):
//   - the peer sent a close frame (aboutToClose came before our own close()): its close code, mapped;
//   - our own close() was followed by the end: normal (the socket drops TCP without waiting for the reply);
//   - an error before the handshake completed (refused, TLS, unreachable): abnormal at once (a refused handshake
//     on a keep-alive connection would otherwise stay connecting);
//   - no open within 60 s (kHandshakeTimeout): abnormal;
//   - close() unanswered for 2.0 s (kCloseHandshakeTimeout): normal;
//   - any other end: abnormal (logged as code 0).
// abort() ends the client without a report. onClose is called at most once in a client's life; a callback may
// destroy the client.
//
// Thread-safety: one thread (the main thread in the application), which runs the scheduler's timers.

#include "src/online/RelayConfig.h"
#include "src/online/SttStreamConnection.h"
#include "src/online/SttStreamWire.h"

#include "src/core/Types.h"
#include "platform/Logger.h"
#include "platform/Scheduler.h"

#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace sorvane::online {

enum class SttStreamError { alreadyUsed };

class RelaySttStreamClient {
 public:
  static constexpr std::chrono::milliseconds kCloseHandshakeTimeout{2000};
  static constexpr std::chrono::milliseconds kHandshakeTimeout{60000};

  struct Callbacks {
    std::function<void()> onOpen;
    std::function<void(const SttInboundFrame&)> onFrame;  // every inbound frame except ignored ones
    std::function<void(SttCloseReason)> onClose;          // at most once
  };

  // Where the stream is and who the client says it is.
  struct Endpoint {
    QUrl streamUrl;
    QString clientId;
    QString clientVersion;
    static Endpoint of(const RelayConfig& config);
  };

  // `scheduler` and `log` outlive the client.
  RelaySttStreamClient(std::unique_ptr<SttStreamConnection> connection, platform::Scheduler& scheduler,
                       Callbacks callbacks, platform::SystemLog& log = platform::SystemLog::standard());
  ~RelaySttStreamClient();
  RelaySttStreamClient(const RelaySttStreamClient&) = delete;
  RelaySttStreamClient& operator=(const RelaySttStreamClient&) = delete;

  // The handshake request: the stream URL, a 60 s time-out and the headers in order (Authorization, X-Client-Id,
  // X-Client-Version, X-Audio-Sample-Rate, X-Audio-Encoding, then the vocabulary and the two options when present,
  // the options as "%.2f").
  QNetworkRequest request(const Endpoint& endpoint, const QString& ticket,
                          const std::optional<QString>& additionalVocab, const SttStreamOptions& options) const;

  // Opens the connection and returns before the handshake completes. Only once, and not after the end.
  [[nodiscard]] std::optional<SttStreamError> connect(const Endpoint& endpoint, const QString& ticket,
                                                      const std::optional<QString>& additionalVocab,
                                                      const SttStreamOptions& options);
  // The samples as binary messages of at most 25600 bytes; nothing without a connection (the client keeps no audio).
  void send(std::span<const float> samples);
  // The text {"type":"eos"}; nothing without a connection.
  void sendEndOfStream();
  // Starts the close handshake (code 1000); the end is reported at the latest 2.0 s later, as normal.
  void close();
  // Ends the client without a report.
  void abort();

 private:
  enum class Phase { fresh, connecting, open, ended };

  void onConnected();
  void onText(const QString& text);
  void onAboutToClose();
  void onDisconnected();
  void onError(const QString& description);
  // The one way the client ends: drops the connection and the timers, then reports `reason` when `notify`.
  void shutdown(SttCloseReason reason, bool notify);

  std::unique_ptr<SttStreamConnection> connection_;
  platform::Scheduler& scheduler_;
  Callbacks callbacks_;
  platform::Logger logger_;
  Phase phase_ = Phase::fresh;
  bool closeRequested_ = false;   // our own close() has begun
  bool peerClosed_ = false;       // a close frame came from the peer
  std::unique_ptr<platform::Timer> handshakeTimer_;
  std::unique_ptr<platform::Timer> closeTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // tells a method whether a callback destroyed us
};

}  // namespace sorvane::online
