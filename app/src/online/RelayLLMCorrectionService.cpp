/*
 * Turns a correction or a select edit into a JSON body, posts it to the relay and sorts what comes
 * back into an outcome. correct() and selectEdit() build the body and hand it to call(), which
 * awaits exchange() for the ticket, the POST and the status, then runs the decoder that fits the
 * request. A coroutine may outlive the client, so after a wait it looks at its QPointer before it
 * touches a member. Calls keep their own state in their coroutine frames and share the client's
 * ticket provider, session and time-out.
 */
#include "src/online/RelayLLMCorrectionService.h"

#include "src/online/RelayJson.h"
#include "src/online/RelayRequest.h"

#include <qcoro/qcoronetworkreply.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <cmath>
#include <limits>

namespace sorvane::online {

namespace {

// Both operations post to the same path, so the "task" value names the one that is wanted.
const QString kSelfCorrection = QStringLiteral("selfCorrection");
const QString kSelectEdit = QStringLiteral("selectEdit");

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// The JSON object of a body, or why it is none.
quillon::Expected<QJsonObject, QString> objectOf(const QByteArray& body) {
  QJsonParseError error{};
  const QJsonDocument document = QJsonDocument::fromJson(body, &error);
  // Broken JSON stops here with the parser's own message. A body such as [] parses without error
  // yet holds no object, so it needs the second test.
  if (error.error != QJsonParseError::NoError) return quillon::unexpected(error.errorString());
  if (!document.isObject()) return quillon::unexpected(QStringLiteral("the answer is not a JSON object"));
  return document.object();
}

QString wrongType(const char* key) { return QStringLiteral("\"%1\" has the wrong type").arg(QLatin1String(key)); }

// An absent or null member is none; a member of another type is an error.
quillon::Expected<std::optional<QString>, QString> optionalText(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::optional<QString>();
  if (!value.isString()) return quillon::unexpected(wrongType(key));
  return std::optional<QString>(value.toString());
}

quillon::Expected<std::optional<uint32_t>, QString> optionalUInt32(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::optional<uint32_t>();
  // JSON numbers arrive as doubles, so range and wholeness are tested before the cast, which would
  // be undefined for a value out of range. 1523 passes; 1523.5 fails the floor test, 4294967296 is
  // one above the maximum, and a string falls back to -1 and is refused.
  const double number = value.toDouble(-1);
  if (!value.isDouble() || number < 0 || number > std::numeric_limits<uint32_t>::max() ||
      std::floor(number) != number)
    return quillon::unexpected(wrongType(key));
  return std::optional<uint32_t>(static_cast<uint32_t>(number));
}

quillon::Expected<std::optional<bool>, QString> optionalBool(const QJsonObject& object, const char* key) {
  const QJsonValue value = object.value(QLatin1String(key));
  if (value.isUndefined() || value.isNull()) return std::optional<bool>();
  if (!value.isBool()) return quillon::unexpected(wrongType(key));
  return std::optional<bool>(value.toBool());
}

}  // namespace

RelayLLMCorrectionService::RelayLLMCorrectionService(const RelayConfig& config, RelayAuthService& auth,
                                                     QNetworkAccessManager* session, platform::SystemLog& log)
    : config_(config), auth_(auth), session_(session), logger_(QStringLiteral("LLMCorrectionService"), log) {
  // exchange() uses session_ alone; ownSession_ holds a manager made here, so that it is freed
  // with the client, while a caller's session is left to the caller.
  if (!session_) {
    ownSession_ = std::make_unique<QNetworkAccessManager>();
    session_ = ownSession_.get();
  }
}

RelayLLMCorrectionService::~RelayLLMCorrectionService() = default;

QByteArray RelayLLMCorrectionService::correctBody(const CorrectRequest& request) {
  QJsonObject body{{QStringLiteral("raw_text"), request.rawText},
                   {QStringLiteral("mode"), request.mode},
                   {QStringLiteral("task"), kSelfCorrection}};
  // An option that is not set leaves its key out instead of sending null.
  if (request.customInstruction) body.insert(QStringLiteral("custom_instruction"), *request.customInstruction);
  if (request.context) {
    // A context with neither text still goes out, as "context":{}; the key is missing only when
    // the request has no context.
    QJsonObject context;
    if (request.context->ocrText) context.insert(QStringLiteral("ocr_text"), *request.context->ocrText);
    if (request.context->cursorBeforeText)
      context.insert(QStringLiteral("cursor_before_text"), *request.context->cursorBeforeText);
    body.insert(QStringLiteral("context"), context);
  }
  return compact(body);
}

QByteArray RelayLLMCorrectionService::selectEditBody(const SelectEditRequest& request) {
  return compact({{QStringLiteral("raw_text"), request.rawText},
                  {QStringLiteral("mode"), request.mode},
                  {QStringLiteral("task"), kSelectEdit},
                  {QStringLiteral("instruction"), request.instruction}});
}

quillon::Expected<CorrectResponse, QString> RelayLLMCorrectionService::decodeCorrectResponse(const QByteArray& body) {
  auto object = objectOf(body);
  if (!object) return quillon::unexpected(object.error());
  // Two levels are tested apart: !text means the member has the wrong type, !*text means it is
  // absent or null, which is an error too because a correction needs its text.
  // {"corrected_text":"Hi"} decodes with no time; {} does not decode.
  auto text = optionalText(*object, "corrected_text");
  if (!text) return quillon::unexpected(text.error());
  if (!*text) return quillon::unexpected(QStringLiteral("\"corrected_text\" is missing"));
  auto time = optionalUInt32(*object, "processing_time_ms");
  if (!time) return quillon::unexpected(time.error());
  return CorrectResponse{**text, *time};
}

// Unlike a correction, no member is required here: {} decodes to a response whose three members
// are all none, so the caller must handle a missing text. A member of the wrong type still fails
// the whole answer.
quillon::Expected<SelectEditResponse, QString> RelayLLMCorrectionService::decodeSelectEditResponse(
    const QByteArray& body) {
  auto object = objectOf(body);
  if (!object) return quillon::unexpected(object.error());
  auto text = optionalText(*object, "corrected_text");
  if (!text) return quillon::unexpected(text.error());
  auto interpreted = optionalBool(*object, "interpreted");
  if (!interpreted) return quillon::unexpected(interpreted.error());
  auto time = optionalUInt32(*object, "processing_time_ms");
  if (!time) return quillon::unexpected(time.error());
  return SelectEditResponse{*text, *interpreted, *time};
}

void RelayLLMCorrectionService::logUnavailable(const QString& label, const QString& reason) const {
  logger_.notice("%{public}s unavailable: %{public}s", {label, reason});
}

QCoro::Task<RelayLLMCorrectionService::Exchange> RelayLLMCorrectionService::exchange(QByteArray body, QString label,
                                                                                     std::stop_token cancel) {
  // A stop requested before the start costs neither a ticket fetch nor a POST.
  if (cancel.stop_requested()) co_return Exchange{Ending::cancelled, {}};
  QPointer<RelayLLMCorrectionService> self(this);
  RelayAuthService::TicketResult ticket = co_await auth_.ticket();
  // The client may be destroyed while the ticket is fetched. This test comes before the ticket is
  // looked at because the steps below, even the log line, use members.
  if (!self) co_return Exchange{Ending::cancelled, {}};
  if (cancel.stop_requested()) co_return Exchange{Ending::cancelled, {}};
  if (!ticket) {
    logUnavailable(label, describe(ticket.error()));
    co_return Exchange{Ending::unavailable, {}};
  }

  const QNetworkRequest request = RelayRequest::withTicket(config_, kPath, "application/json", *ticket, timeout_);
  // The reply is taken out of its unique_ptr, so freeing it falls to deleteLater() below. The
  // QPointer turns null if the reply is deleted earlier, for instance along with its network
  // manager.
  QPointer<QNetworkReply> reply = RelayRequest::post(*session_, request, body, timeout_).release();
  // Requested on the main thread, the stop runs the abort there, before the reply's next event.
  const std::stop_callback onStop(cancel, [reply] {
    if (reply) RelayRequest::cancel(*reply);
  });
  // A reply that has already finished will not signal again, so only a pending one is awaited.
  if (!reply->isFinished()) {
    auto finishing = qCoro(reply.data());
    co_await finishing.waitForFinished();
  }
  // With the client or the reply gone there is nothing left to read or log with, and the call
  // counts as cancelled.
  if (!self || !reply) co_return Exchange{Ending::cancelled, {}};
  // Deletion waits for the event loop and no co_await follows, so the reply stays readable for
  // finished() below.
  reply->deleteLater();
  const RelayReply answer = RelayRequest::finished(*reply);
  if (!answer) {
    if (answer.error().kind == RelayTransportError::Kind::cancelled) co_return Exchange{Ending::cancelled, {}};
    logUnavailable(label, answer.error().message);
    co_return Exchange{Ending::unavailable, {}};
  }
  // Redirects are not followed, so a 302 arrives here as a status like any other and ends as
  // declined, just as 401 and 500 do.
  if (answer->isSuccess()) co_return Exchange{Ending::answered, answer->body};
  if (answer->status == 401) auth_.invalidate();
  const std::optional<RelayJson::ErrorBody> error = RelayJson::decodeErrorBody(answer->body);
  logger_.notice("%{public}s declined (status=%{public}ld, code=%{public}s)",
                 {label, static_cast<long>(answer->status), error ? error->code : QStringLiteral("-")});
  co_return Exchange{Ending::declined, {}};
}

// Wraps exchange() for one response type: three of the endings map straight to outcomes, and only
// an answered one reaches `decode`. `label` is copied into the exchange because it is needed again
// here if decoding fails.
template <class Response>
QCoro::Task<LLMOutcome<Response>> RelayLLMCorrectionService::call(
    QByteArray body, QString label, std::stop_token cancel,
    quillon::Expected<Response, QString> (*decode)(const QByteArray&)) {
  QPointer<RelayLLMCorrectionService> self(this);
  QCoro::Task<Exchange> exchanging = exchange(std::move(body), label, std::move(cancel));
  const Exchange done = co_await exchanging;
  switch (done.ending) {
    case Ending::declined:
      co_return LLMOutcome<Response>{llm::Declined{}};
    case Ending::unavailable:
      co_return LLMOutcome<Response>{llm::Unavailable{}};
    case Ending::cancelled:
      co_return LLMOutcome<Response>{llm::Cancelled{}};
    case Ending::answered:
      break;
  }
  // `decode` is a plain function that works on the body held in this frame, so it does not need
  // the client; only the log line does, hence the test of `self` there.
  quillon::Expected<Response, QString> decoded = decode(done.body);
  if (!decoded) {
    if (self) logUnavailable(label, decoded.error());
    co_return LLMOutcome<Response>{llm::Unavailable{}};
  }
  co_return LLMOutcome<Response>{std::move(*decoded)};
}

// Not a coroutine itself: the body is built from `request` before call() starts, and what the
// coroutine needs is passed by value, so nothing in it refers to the request afterwards.
QCoro::Task<LLMCorrectionOutcome> RelayLLMCorrectionService::correct(CorrectRequest request, QString label,
                                                                     std::stop_token cancel) {
  return call<CorrectResponse>(correctBody(request), std::move(label), std::move(cancel), &decodeCorrectResponse);
}

QCoro::Task<SelectEditOutcome> RelayLLMCorrectionService::selectEdit(SelectEditRequest request, QString label,
                                                                     std::stop_token cancel) {
  return call<SelectEditResponse>(selectEditBody(request), std::move(label), std::move(cancel),
                                  &decodeSelectEditResponse);
}

}  // namespace sorvane::online
