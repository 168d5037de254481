/*
 * Runs one speech stream over an SttStreamConnection: samples go out as PCM messages, and text
 * messages come back to the owner as parsed frames. A client moves from fresh through connecting
 * and open to ended, may end from any earlier phase, and is not reused. Connection events, the two
 * timers and abort() lead to shutdown(), the one place that enters the ended phase and lets go of
 * the connection. Callbacks may destroy the client, so no member is touched after onOpen, onFrame
 * or onClose.
 */
#include "src/online/RelaySttStreamClient.h"

namespace sorvane::online {

RelaySttStreamClient::Endpoint RelaySttStreamClient::Endpoint::of(const RelayConfig& config) {
  return {config.streamUrl(), config.clientId(), config.clientVersion()};
}

RelaySttStreamClient::RelaySttStreamClient(std::unique_ptr<SttStreamConnection> connection,
                                           platform::Scheduler& scheduler, Callbacks callbacks,
                                           platform::SystemLog& log)
    : connection_(std::move(connection)),
      scheduler_(scheduler),
      callbacks_(std::move(callbacks)),
      logger_(QStringLiteral("RelaySttStreamClient"), log) {
  // The handlers hold a bare `this`, so the destructor and shutdown() take them off before they
  // abort the connection.
  connection_->setHandlers({
      .connected = [this] { onConnected(); },
      .textMessage = [this](const QString& text) { onText(text); },
      .aboutToClose = [this] { onAboutToClose(); },
      .disconnected = [this] { onDisconnected(); },
      .error = [this](const QString& description) { onError(description); },
  });
}

RelaySttStreamClient::~RelaySttStreamClient() {
  // connection_ is null once shutdown() has moved it out. Destroying a client in mid-stream ends
  // the stream without calling onClose.
  if (connection_) {
    connection_->setHandlers({});
    connection_->abort();
  }
}

QNetworkRequest RelaySttStreamClient::request(const Endpoint& endpoint, const QString& ticket,
                                              const std::optional<QString>& additionalVocab,
                                              const SttStreamOptions& options) const {
  QNetworkRequest request(endpoint.streamUrl);
  request.setTransferTimeout(static_cast<int>(kHandshakeTimeout.count()));
  request.setRawHeader("Authorization", "Bearer " + ticket.toUtf8());
  request.setRawHeader("X-Client-Id", endpoint.clientId.toUtf8());
  request.setRawHeader("X-Client-Version", endpoint.clientVersion.toUtf8());
  request.setRawHeader("X-Audio-Sample-Rate", "16000");
  request.setRawHeader("X-Audio-Encoding", "LINEAR16");
  if (additionalVocab) request.setRawHeader("X-Speechmatics-Additional-Vocab", additionalVocab->toUtf8());
  if (options.maxDelaySeconds) {
    // Sent with two decimals: 0.7 becomes "0.70".
    request.setRawHeader("X-Speechmatics-Max-Delay", QByteArray::number(*options.maxDelaySeconds, 'f', 2));
    logger_.info("STT max delay: %{public}fs", {*options.maxDelaySeconds});
  }
  if (options.endOfUtteranceSilenceSeconds) {
    request.setRawHeader("X-Speechmatics-End-Of-Utterance-Silence-Trigger",
                         QByteArray::number(*options.endOfUtteranceSilenceSeconds, 'f', 2));
    logger_.info("STT end-of-utterance trigger: %{public}fs", {*options.endOfUtteranceSilenceSeconds});
  }
  return request;
}

std::optional<SttStreamError> RelaySttStreamClient::connect(const Endpoint& endpoint, const QString& ticket,
                                                            const std::optional<QString>& additionalVocab,
                                                            const SttStreamOptions& options) {
  if (phase_ != Phase::fresh) return SttStreamError::alreadyUsed;
  const QNetworkRequest built = request(endpoint, ticket, additionalVocab, options);
  // Set before open(), because onConnected() ignores an event that finds any other phase, even one
  // that comes at once.
  phase_ = Phase::connecting;
  // Bounds the opening: onConnected() drops this timer, and if it fires first the stream ends as
  // abnormal.
  handshakeTimer_ = scheduler_.singleShot(kHandshakeTimeout, [this] {
    logger_.info("STT stream closed (code=%{public}ld, reason=%{public}s)",
                 {0L, closeReasonName(SttCloseReason::abnormal)});
    shutdown(SttCloseReason::abnormal, true);
  });
  connection_->open(built);
  logger_.info("STT stream connecting (client_id=%{public}s)", {endpoint.clientId});
  return std::nullopt;
}

void RelaySttStreamClient::send(std::span<const float> samples) {
  // Samples given before connect() or after the end are dropped silently.
  if (phase_ != Phase::connecting && phase_ != Phase::open) return;
  for (const QByteArray& message : pcm16Frames(samples)) {
    if (auto failure = connection_->sendBinary(message)) {
      logger_.debug("STT frame send failed: %{public}s", {*failure});
    }
  }
}

void RelaySttStreamClient::sendEndOfStream() {
  // The phase stays as it is, so frames that the relay still sends are delivered until the stream
  // ends.
  if (phase_ != Phase::connecting && phase_ != Phase::open) return;
  if (auto failure = connection_->sendText(QString::fromLatin1(kSttEndOfStreamText))) {
    logger_.error("STT eos send failed: %{public}s", {*failure});
  }
  logger_.info("STT stream eos sent");
}

// Asks for an orderly close and returns; onClose follows when the connection ends or the timer
// runs out. Repeated calls neither close again nor restart the timer. A fresh client has no stream
// to close but starts the timer too, and so reports its end later.
void RelaySttStreamClient::close() {
  if (phase_ == Phase::ended) return;
  if (phase_ != Phase::fresh && !closeRequested_) {
    closeRequested_ = true;
    // The connection may end the stream inside close(), and onClose may then destroy this client.
    // The weak pointer is tested first because phase_ can be read only while the client exists.
    const std::weak_ptr<bool> alive = alive_;
    connection_->close();
    if (alive.expired() || phase_ == Phase::ended) return;  // the connection ended at once
  }
  if (!closeTimer_) {
    closeTimer_ = scheduler_.singleShot(kCloseHandshakeTimeout, [this] { shutdown(SttCloseReason::normal, true); });
  }
}

// Ends the stream at once and without onClose, unlike close().
void RelaySttStreamClient::abort() {
  logger_.info("STT stream aborted (no eos)");
  shutdown(SttCloseReason::normal, false);
}

void RelaySttStreamClient::onConnected() {
  if (phase_ != Phase::connecting) return;
  phase_ = Phase::open;
  handshakeTimer_.reset();
  if (callbacks_.onOpen) callbacks_.onOpen();
}

void RelaySttStreamClient::onText(const QString& text) {
  if (phase_ == Phase::ended) return;
  const SttInboundFrame frame = parseInboundFrame(text);
  if (frame.kind != SttInboundFrame::Kind::ignored && callbacks_.onFrame) callbacks_.onFrame(frame);
}

void RelaySttStreamClient::onAboutToClose() {
  // A close that begins before close() was called here comes from the peer, and then
  // onDisconnected() reads the peer's code.
  if (!closeRequested_) peerClosed_ = true;
}

void RelaySttStreamClient::onDisconnected() {
  if (phase_ == Phase::ended) return;
  int code = 0;
  SttCloseReason reason = SttCloseReason::abnormal;
  // The peer's close wins over a later close() of ours, so its code is kept. Our own close gives
  // 1000 and normal; a link that drops with neither gives 0 and abnormal.
  if (peerClosed_) {
    code = connection_->closeCode();
    reason = closeReason(code);
  } else if (closeRequested_) {
    code = 1000;
    reason = SttCloseReason::normal;
  }
  logger_.info("STT stream closed (code=%{public}ld, reason=%{public}s)",
               {static_cast<long>(code), closeReasonName(reason)});
  shutdown(reason, true);
}

void RelaySttStreamClient::onError(const QString& description) {
  // While connecting, an error ends the stream by itself. If close() was already called, it counts
  // as the normal end that was asked for, with code 1000.
  if (phase_ != Phase::connecting) {
    logger_.debug("STT stream socket error: %{public}s", {description});
    return;  // an open connection's end is read when it disconnects
  }
  const SttCloseReason reason = closeRequested_ ? SttCloseReason::normal : SttCloseReason::abnormal;
  logger_.info("STT stream closed (code=%{public}ld, reason=%{public}s)",
               {closeRequested_ ? 1000L : 0L, closeReasonName(reason)});
  shutdown(reason, true);
}

void RelaySttStreamClient::shutdown(SttCloseReason reason, bool notify) {
  if (phase_ == Phase::ended) return;
  // Set first, so that a second shutdown() or an event set off by the steps below returns at once.
  phase_ = Phase::ended;
  // Held in a local, the connection lives until this function returns, even if onClose destroys
  // the client.
  std::unique_ptr<SttStreamConnection> connection = std::move(connection_);
  handshakeTimer_.reset();
  closeTimer_.reset();  // may be the timer running this shutdown: destroying it from its own action is allowed
  if (connection) {
    connection->setHandlers({});
    connection->abort();
  }
  // Last: the owner may destroy the client from inside its callback.
  if (notify && callbacks_.onClose) {
    // The copy keeps the function alive while it runs, since callbacks_ goes with the client.
    auto onClose = callbacks_.onClose;
    onClose(reason);
  }
}

}  // namespace sorvane::online
