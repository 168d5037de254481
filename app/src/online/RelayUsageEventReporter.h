#pragma once
// The relay's usage reporter: one POST "/v1/usage_events" per event, oldest first, one at a time. Events not yet
// accepted wait in a queue of at most 200 (the oldest dropped beyond), mirrored to "usage-events-pending.json" so that
// nothing is lost across restarts; the file exists only while the queue is not empty. It honours the user's consent:
// while consent was not asked or statistics are off nothing is queued or sent, and a consent refresh or a flush that
// sees that state empties the queue and deletes its file.
//
// What the relay may accept later (ticket, transport, time-out, 401, 408, 429, 1xx, 3xx, 5xx) stays first in the
// queue until the next flush; what it will never accept (another 4xx) is dropped. There is no timer: a flush runs
// after each accepted enqueue, at launch and after a consent change.
//
// The reporter never waits on the network or the disk: uploads are asynchronous, and the file is written by a
// background writer (waitUntilStored() bounds a wait for it). Log lines: category "UsageEventReporter".
//
// Threads: a main-thread object.

#include "src/core/AppSettings.h"
#include "src/core/BackgroundFileWriter.h"
#include "src/core/JSONFileStore.h"
#include "src/online/RelayAuthService.h"
#include "src/online/RelayConfig.h"
#include "src/online/UsageEventReporter.h"

#include "platform/Logger.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace sorvane::online {

class RelayUsageEventReporter final : public QObject, public UsageEventReporter {
  Q_OBJECT

 public:
  static inline const QString kPath = QStringLiteral("/v1/usage_events");
  static inline const QString kFileName = QStringLiteral("usage-events-pending.json");
  static constexpr int kMaxPending = 200;
  static constexpr std::chrono::seconds kRequestTimeout{15};

  enum class SendResult { sent, drop, retryLater };

  // Loads the queue from `queueFile` (a file that does not decode is put aside and the queue starts empty) and reads
  // the consent. `settings`, `config`, `auth` and `log` outlive the reporter; `session` none: it makes its own.
  RelayUsageEventReporter(const AppSettings& settings, const RelayConfig& config, RelayAuthService& auth,
                          QString queueFile, QNetworkAccessManager* session = nullptr,
                          platform::SystemLog& log = platform::SystemLog::standard());
  ~RelayUsageEventReporter() override;

  QCoro::Task<> enqueue(UsageEvent event) override;
  QCoro::Task<> refreshConsent() override;
  QCoro::Task<> flushIfEnabled() override;
  void appendIfAccepting(UsageEvent event) override;
  void purge() override;
  bool waitUntilStored(std::chrono::milliseconds timeout) override;

  // Sends the queue, oldest first, until it is empty or an event must wait; returns at once while a flush runs
  // (that one also sends what is queued meanwhile).
  QCoro::Task<> flush();

  const QList<UsageEvent>& pending() const { return pending_; }
  bool acceptsEvents() const { return acceptEvents_; }
  bool isFlushing() const { return isFlushing_; }
  // The whole-request deadline of each upload (kRequestTimeout unless a test sets another).
  void setRequestTimeout(std::chrono::milliseconds timeout) { requestTimeout_ = timeout; }

  // The upload body: the 19 snake_case keys, dates in UTC whole seconds with "Z".
  static QByteArray uploadBody(const UsageEvent& event);
  // The queue file's bytes: a JSON array of the events, oldest first, each with its field names as keys.
  static QByteArray fileBytes(const QList<UsageEvent>& events);

 private:
  bool consentAsked() const;
  void append(UsageEvent event);
  void persist();
  QCoro::Task<SendResult> send(UsageEvent event);
  SendResult classify(int status, const QByteArray& body, const UsageEvent& event);

  const AppSettings& settings_;
  const RelayConfig& config_;
  RelayAuthService& auth_;
  QNetworkAccessManager* session_;
  std::unique_ptr<QNetworkAccessManager> ownSession_;
  platform::Logger logger_;
  const QString queueFile_;
  JSONFileStore store_;
  std::chrono::milliseconds requestTimeout_ = kRequestTimeout;
  QList<UsageEvent> pending_;
  bool isFlushing_ = false;
  bool acceptEvents_ = false;
  BackgroundFileWriter writer_;  // last member: its thread ends before the members it uses go
};

}  // namespace sorvane::online
