/*
 * Holds usage events in a queue and uploads them one by one from the front. enqueue stores an
 * event and starts a flush, while appendIfAccepting only stores it. flush is the one sending loop:
 * it passes a copy of the first event to send, classify turns the HTTP status into sent, drop or
 * retryLater, and the first two take the event off the queue. After loading, each change to
 * pending_ is followed by persist, which hands a snapshot of the whole queue to writer_, so the
 * file follows memory. The reporter may be destroyed while an upload is suspended, so flush and
 * send test a QPointer before touching members again.
 */
#include "src/online/RelayUsageEventReporter.h"

#include "src/online/RelayJson.h"
#include "src/online/RelayRequest.h"

#include "platform/UserDefaults.h"

#include <qcoro/qcoronetworkreply.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

namespace sorvane::online {

// The writer's callback uses queueFile_ and store_, so both must be declared, and thus built,
// before writer_.
RelayUsageEventReporter::RelayUsageEventReporter(const AppSettings& settings, const RelayConfig& config,
                                                 RelayAuthService& auth, QString queueFile,
                                                 QNetworkAccessManager* session, platform::SystemLog& log)
    : settings_(settings),
      config_(config),
      auth_(auth),
      session_(session),
      logger_(QStringLiteral("UsageEventReporter"), log),
      queueFile_(std::move(queueFile)),
      store_(platform::Logger(QStringLiteral("JSONFileStore"), log)),
      writer_([this](const QByteArray& bytes) {
        // Empty bytes stand for an empty queue: no file (a missing one is fine).
        if (bytes.isEmpty()) {
          QFile::remove(queueFile_);
        } else {
          store_.write(bytes, queueFile_);
        }
      }) {
  if (!session_) {
    ownSession_ = std::make_unique<QNetworkAccessManager>();
    session_ = ownSession_.get();
  }
  // Read before anything is posted to writer_, so no write can replace the file first.
  pending_ = store_.load<QList<UsageEvent>>(queueFile_).value_or(QList<UsageEvent>());
  // A switched-on setting does not count as consent until the question was asked. Events loaded
  // without consent stay queued until a later call, such as refreshConsent, purges them.
  acceptEvents_ = consentAsked() && settings_.usageStatsEnabled();
}

RelayUsageEventReporter::~RelayUsageEventReporter() = default;

bool RelayUsageEventReporter::consentAsked() const {
  return settings_.defaults().boolValue(QString::fromLatin1(SettingsKey::usageStatsConsentAsked));
}

// An absent appBundleId is sent as JSON null rather than left out, so the body has the same keys
// for every event.
QByteArray RelayUsageEventReporter::uploadBody(const UsageEvent& event) {
  const QJsonObject body{
      {QStringLiteral("user_hash"), event.userHash},
      {QStringLiteral("session_id"), event.sessionId},
      {QStringLiteral("started_at"), RelayJson::encodeDate(event.startedAt)},
      {QStringLiteral("ended_at"), RelayJson::encodeDate(event.endedAt)},
      {QStringLiteral("character_count"), static_cast<qint64>(event.characterCount)},
      {QStringLiteral("audio_duration_ms"), static_cast<qint64>(event.audioDurationMs)},
      {QStringLiteral("processing_time_ms"), static_cast<qint64>(event.processingTimeMs)},
      {QStringLiteral("engine"), event.engine},
      {QStringLiteral("app_bundle_id"), event.appBundleId ? QJsonValue(*event.appBundleId) : QJsonValue()},
      {QStringLiteral("app_name"), event.appName},
      {QStringLiteral("client_version"), event.clientVersion},
      {QStringLiteral("client_id"), event.clientId},
      {QStringLiteral("segment_count"), static_cast<qint64>(event.segmentCount)},
      {QStringLiteral("stt_stream_latency_ms"), static_cast<qint64>(event.sttStreamLatencyMs)},
      {QStringLiteral("llm_provider"), event.llmProvider},
      {QStringLiteral("llm_call_count"), static_cast<qint64>(event.llmCallCount)},
      {QStringLiteral("llm_chars_in"), static_cast<qint64>(event.llmCharsIn)},
      {QStringLiteral("llm_chars_out"), static_cast<qint64>(event.llmCharsOut)},
      {QStringLiteral("llm_processing_time_ms"), static_cast<qint64>(event.llmProcessingTimeMs)}};
  return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Two events a and b give [a,b]; an empty list gives [], which persist never asks for.
QByteArray RelayUsageEventReporter::fileBytes(const QList<UsageEvent>& events) {
  QByteArray out = "[";
  for (qsizetype i = 0; i < events.size(); ++i) {
    if (i > 0) out += ',';
    out += events[i].toJsonBytes();
  }
  out += ']';
  return out;
}

// --- the queue ---

void RelayUsageEventReporter::append(UsageEvent event) {
  // With 200 events held, the 201st pushes out the oldest. The loop also trims an overlong loaded
  // file: 205 loaded plus one new makes 206, and six go.
  pending_.append(std::move(event));
  while (pending_.size() > kMaxPending) pending_.removeFirst();
  persist();
}

// Empty bytes, not "[]", are what make the writer delete the file.
void RelayUsageEventReporter::persist() { writer_.post(pending_.isEmpty() ? QByteArray() : fileBytes(pending_)); }

void RelayUsageEventReporter::purge() {
  const bool held = !pending_.isEmpty();
  pending_.clear();
  // Posted even when nothing was held, so that a leftover file goes too; `held` only decides the
  // log line.
  persist();
  if (held) logger_.info("Pending UsageEvent queue purged");
}

bool RelayUsageEventReporter::waitUntilStored(std::chrono::milliseconds timeout) { return writer_.flushFor(timeout); }

// --- what the shell calls ---

QCoro::Task<> RelayUsageEventReporter::enqueue(UsageEvent event) {
  // acceptEvents_ changes only at construction and in refreshConsent, so the setting is read again
  // here to honour a switch-off made since.
  if (!acceptEvents_ || !settings_.usageStatsEnabled()) {
    logger_.debug("UsageEvent dropped (not accepting events)");
    co_return;
  }
  append(std::move(event));
  co_await flush();
}

QCoro::Task<> RelayUsageEventReporter::refreshConsent() {
  if (!consentAsked()) {
    acceptEvents_ = false;
    purge();
    co_return;
  }
  acceptEvents_ = settings_.usageStatsEnabled();
  if (acceptEvents_) {
    co_await flush();
  } else {
    purge();
  }
}

QCoro::Task<> RelayUsageEventReporter::flushIfEnabled() {
  // With statistics off this leaves the queue alone, whereas calling flush would purge it.
  if (settings_.usageStatsEnabled()) co_await flush();
}

void RelayUsageEventReporter::appendIfAccepting(UsageEvent event) {
  // No upload is started: the event waits in the queue and its file for the next flush.
  if (acceptEvents_ && settings_.usageStatsEnabled()) append(std::move(event));
}

// --- sending ---

QCoro::Task<> RelayUsageEventReporter::flush() {
  if (isFlushing_) co_return;
  // Set before the first suspension, so two flushes can't upload the same head.
  isFlushing_ = true;
  QPointer<RelayUsageEventReporter> self(this);
  while (!pending_.isEmpty()) {
    // A copy, because pending_ may change while the upload is suspended and a reference could
    // dangle.
    const UsageEvent head = pending_.first();
    // Tested for each event, so a switch-off in mid-queue takes effect before the next upload.
    if (!settings_.usageStatsEnabled()) {
      purge();
      break;
    }
    QCoro::Task<SendResult> sending = send(head);
    const SendResult result = co_await sending;
    // The reporter is gone, so not even isFlushing_ may be reset.
    if (!self) co_return;
    if (result == SendResult::retryLater) break;
    // A purge or another change while the upload ran: the queue is no longer this event's, and stays as it is.
    if (!pending_.isEmpty() && pending_.first() == head) {
      // If an append to a full queue pushed this event out during its upload, the new head differs
      // and must not be removed for an upload it never had.
      pending_.removeFirst();
      persist();
    }
  }
  isFlushing_ = false;
}

// The event is taken by value so that it lives in the coroutine's frame across the suspensions.
QCoro::Task<RelayUsageEventReporter::SendResult> RelayUsageEventReporter::send(UsageEvent event) {
  QPointer<RelayUsageEventReporter> self(this);
  RelayAuthService::TicketResult ticket = co_await auth_.ticket();
  if (!self) co_return SendResult::retryLater;
  if (!ticket) {
    logger_.error("Ticket unavailable — flush aborted, %ld event(s) kept for the next flush: %{public}s",
                  {static_cast<long>(pending_.size()), describe(ticket.error())});
    co_return SendResult::retryLater;
  }
  // Only the ticket: the event itself names the client.
  const QNetworkRequest request =
      RelayRequest::make(config_.baseUrl(), kPath, requestTimeout_,
                         {{"Content-Type", "application/json"}, {"Authorization", "Bearer " + ticket->toUtf8()}});
  // release() gives up ownership, and the QPointer becomes null if the reply is destroyed with its
  // manager during the wait.
  QPointer<QNetworkReply> reply = RelayRequest::post(*session_, request, uploadBody(event), requestTimeout_).release();
  if (!reply->isFinished()) {
    auto finishing = qCoro(reply.data());
    co_await finishing.waitForFinished();
  }
  if (!self || !reply) co_return SendResult::retryLater;
  // Deletion waits for the event loop, so the reply can still be read below.
  reply->deleteLater();
  const RelayReply answer = RelayRequest::finished(*reply);
  if (!answer) {
    logger_.error("UsageEvent send failed — will retry: %{public}s", {answer.error().message});
    co_return SendResult::retryLater;
  }
  co_return classify(answer->status, answer->body, event);
}

// The order matters: 429, 401 and 408 are taken out before the rest of the 4xx range is dropped.
// So 302 and 503 are kept for a retry, while 422 reaches the drop.
RelayUsageEventReporter::SendResult RelayUsageEventReporter::classify(int status, const QByteArray& body,
                                                                      const UsageEvent& event) {
  if (status >= 200 && status <= 299) {
    logger_.info("UsageEvent sent (engine=%{public}s, chars=%u)", {event.engine, event.characterCount});
    return SendResult::sent;
  }
  if (status == 429) {
    logger_.error("UsageEvent 429 — rate limited, will retry next flush");
    return SendResult::retryLater;
  }
  if (status == 401) {
    auth_.invalidate();
    logger_.error("UsageEvent 401 — ticket invalidated, will retry next flush");
    return SendResult::retryLater;
  }
  // A request time-out (408) says nothing against the event: it is kept like a server error.
  if (status < 400 || status > 499 || status == 408) {
    logger_.error("UsageEvent %{public}ld — will retry next flush", {static_cast<long>(status)});
    return SendResult::retryLater;
  }
  // The body serves the log only; one that does not decode is logged as "-" and the event is
  // dropped all the same.
  const std::optional<RelayJson::ErrorBody> error = RelayJson::decodeErrorBody(body);
  logger_.error("UsageEvent permanently rejected (status=%{public}ld, code=%{public}s) — dropping to unblock queue",
                {static_cast<long>(status), error ? error->code : QStringLiteral("-")});
  return SendResult::drop;
}

}  // namespace sorvane::online
