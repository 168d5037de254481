// The usage reporter end to end against the loopback relay, with its queue file in a private folder: offline
// events kept on disk and sent after a restart, every kind of answer (kept, dropped, the ticket forgotten), the
// consent turned off during a hung upload, the 200-event cap, an undecodable file, and the upload body's keys.

#include "src/online/RelayUsageEventReporter.h"

#include "RelayClientFixture.h"
#include "LoopbackServer.h"
#include "TempDir.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <qcoro/qcorotask.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace sorvane::online {
namespace {

using platform::LogLevel;
using test::FakeRelay;

// Puts events into a reporter and follows each one through three places: the queue in memory, the
// queue file and the requests the relay recorded. Enqueueing adds an event and then tries to send
// the whole queue, oldest first, while appendIfAccepting only adds. The file is written in the
// background, so it is read through stored(), which first waits for the writer. A restart is
// played by building a second reporter on the same file. Consent lives in in-memory settings, and
// a change made there takes effect in a running reporter through refreshConsent.
const QString kPath = QStringLiteral("/v1/usage_events");
const QString kTicketPath = QStringLiteral("/v1/auth/ticket");
const QString kCategory = QStringLiteral("UsageEventReporter");
// An upper limit for the background writer; the wait ends as soon as the writer is done.
constexpr std::chrono::seconds kStoreWait{5};

class UsageEventReporterTest : public test::RelayClientFixture {
 protected:
  UsageEventReporterTest() {
    // Set before the reporter exists, so that it accepts events from the start without a refresh.
    setConsent(true, true);
    reporter_ = make();
  }

  // The pointers let one test swap in a relay that is down; null means the fixture's own. The file
  // is the same each time, so a new reporter loads what the last one left. When the result is
  // assigned to reporter_, the new reporter is built before the old one is destroyed, so tests
  // wait with stored() before they restart.
  std::unique_ptr<RelayUsageEventReporter> make(const RelayConfig* config = nullptr, RelayAuthService* auth = nullptr) {
    return std::make_unique<RelayUsageEventReporter>(settings_, config ? *config : config_, auth ? *auth : auth_,
                                                     file(), nullptr, log_);
  }
  // Events are accepted only when the user has been asked and has agreed; either flag alone is not
  // enough.
  void setConsent(bool asked, bool enabled) {
    defaults_.setBool(QString::fromLatin1(SettingsKey::usageStatsConsentAsked), asked);
    defaults_.setBool(QString::fromLatin1(SettingsKey::usageStatsEnabled), enabled);
  }
  QString file() const { return QString::fromStdString((folder_.path() / "usage-events-pending.json").string()); }
  // The events in the queue file, after the writer is done; none when there is no file.
  std::optional<QList<UsageEvent>> stored() {
    // Without this wait the file could still show the state before the last change.
    EXPECT_TRUE(reporter_->waitUntilStored(kStoreWait));
    QFile in(file());
    if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
    return decodeJson<QList<UsageEvent>>(in.readAll(), nullptr);
  }
  // The number sets the session id, the length in seconds and the character count, so two calls
  // with the same number compare equal and different numbers do not.
  static UsageEvent event(int n, QString engine = QStringLiteral("parlet")) {
    UsageEvent e;
    e.userHash = userHash();
    // Pads the number to 12 digits, the length of a UUID's last group: 1 becomes 000000000001.
    e.sessionId = QStringLiteral("0f8e2c1a-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    // The 250 ms are there to show that the upload leaves fractions of a second out.
    e.startedAt = QDateTime(QDate(2025, 1, 31), QTime(9, 30, 0, 250), Qt::UTC);
    e.endedAt = e.startedAt.addSecs(n);
    e.characterCount = static_cast<uint32_t>(n);
    e.engine = std::move(engine);
    e.appName = QStringLiteral("unknown");
    e.clientVersion = QStringLiteral("2.3.4 (56)");
    e.clientId = kIdentity().clientId;
    e.segmentCount = 1;
    return e;
  }
  void answer(int status, const QByteArray& body = {}, QJsonObject more = {}) {
    more.insert("status", status);
    more.insert("body", QString::fromUtf8(body));
    relay_->script(kPath, more);
  }
  // Returns once the attempt to send is over as well, so the requests and log lines can be checked
  // right after it.
  void enqueue(UsageEvent e) { QCoro::waitFor(reporter_->enqueue(std::move(e))); }
  // One entry for each attempt in the order of arrival, so an event that was refused and sent
  // again appears twice.
  QStringList sentSessions() const {
    QStringList out;
    for (const QJsonObject& request : relay_->requests(kPath))
      out << QJsonDocument::fromJson(FakeRelay::body(request)).object().value("session_id").toString();
    return out;
  }

  // Declared before the reporter, so the folder is still there while the reporter is being
  // destroyed.
  testkit::TempDir folder_{"usage-reporter"};
  platform::MemoryUserDefaults defaults_;
  AppSettings settings_{defaults_};
  std::unique_ptr<RelayUsageEventReporter> reporter_;
};

TEST_F(UsageEventReporterTest, AnEventQueuedWhileTheRelayIsDownIsSentAfterARestartAndTheFileGoes) {
  // Nothing listens on this port, so the flush already fails when it asks for a ticket and no
  // upload is tried.
  platform::FakeBundleInfo downInfo({{QStringLiteral("RelayClientId"), kIdentity().clientId},
                           {QStringLiteral("RelayBaseHost"),
                            QStringLiteral("127.0.0.1:%1").arg(testkit::LoopbackServer::closedPort())}});
  RelayConfig down(downInfo, RelaySecrets{kIdentity().salt, kIdentity().authKey}, log_);
  RelayAuthService downAuth(down, identity_, clock_, nullptr, log_);
  reporter_ = make(&down, &downAuth);
  enqueue(event(1));
  EXPECT_EQ(reporter_->pending(), QList<UsageEvent>{event(1)});
  // This check also makes sure the file is complete before the next reporter loads it.
  EXPECT_EQ(stored(), QList<UsageEvent>{event(1)});
  ASSERT_EQ(logged(kCategory, LogLevel::Error).size(), 1);
  EXPECT_TRUE(logged(kCategory, LogLevel::Error)[0].startsWith(
      "Ticket unavailable — flush aborted, 1 event(s) kept for the next flush: "));

  reporter_ = make();  // the next launch, with the relay reachable
  EXPECT_EQ(reporter_->pending(), QList<UsageEvent>{event(1)});
  EXPECT_TRUE(relay_->requests(kPath).empty()) << "creation sends nothing";
  QCoro::waitFor(reporter_->flushIfEnabled());
  EXPECT_TRUE(reporter_->pending().isEmpty());
  EXPECT_EQ(stored(), std::nullopt) << "the file is deleted with the last event";
  EXPECT_TRUE(logged(kCategory, LogLevel::Info).contains("UsageEvent sent (engine=parlet, chars=1)"));

  // The body as the relay got it (the fake refuses client headers and anything but the 19 keys).
  ASSERT_EQ(relay_->requests(kPath).size(), 1u);
  const QJsonObject request = relay_->requests(kPath)[0];
  for (const auto& header : FakeRelay::headers(request))
    EXPECT_FALSE(header.first.toLower().startsWith("x-client-")) << header.first.constData();
  const QJsonObject body = QJsonDocument::fromJson(FakeRelay::body(request)).object();
  EXPECT_EQ(body.size(), 19);
  // The start was 09:30:00.250 and the end one second later; both are sent in whole seconds.
  EXPECT_EQ(body.value("started_at").toString(), QStringLiteral("2025-01-31T09:30:00Z"));
  EXPECT_EQ(body.value("ended_at").toString(), QStringLiteral("2025-01-31T09:30:01Z"));
  EXPECT_EQ(body.value("session_id").toString(), event(1).sessionId);
  // An unset bundle id is sent as null rather than left out, which keeps the number of keys at 19.
  // The provider, also unset, goes out as an empty string.
  EXPECT_TRUE(body.value("app_bundle_id").isNull());
  EXPECT_EQ(body.value("client_version").toString(), QStringLiteral("2.3.4 (56)"));
  EXPECT_EQ(body.value("llm_provider").toString(), QString());
}

TEST_F(UsageEventReporterTest, A429KeepsTheEventAndTheNextEnqueueSendsItFirst) {
  answer(429, R"({"code":"rate_limited","message":"later"})");
  enqueue(event(1));
  EXPECT_EQ(reporter_->pending(), QList<UsageEvent>{event(1)});
  EXPECT_EQ(stored(), QList<UsageEvent>{event(1)});
  EXPECT_EQ(logged(kCategory, LogLevel::Error), QStringList{"UsageEvent 429 — rate limited, will retry next flush"});

  enqueue(event(2));
  // The first id is the refused attempt. The second enqueue then sends the kept event before its
  // own, giving 1, 1, 2.
  EXPECT_EQ(sentSessions(), (QStringList{event(1).sessionId, event(1).sessionId, event(2).sessionId}));
  EXPECT_TRUE(reporter_->pending().isEmpty());
  EXPECT_EQ(stored(), std::nullopt);
}

TEST_F(UsageEventReporterTest, EachAnswerKeepsOrDropsTheEventWithItsLogLine) {
  struct Case {
    int status;
    QByteArray body;
    bool kept;
    QString line;
  };
  // A 400 or 422 would be given again for the same event, and as the oldest goes first it would
  // hold up those behind it, so it is dropped. The other statuses here may pass, so the event
  // stays. The code is "-" when the body is empty or not JSON.
  const Case cases[] = {
      {400, R"({"code":"bad_event","message":"no"})", false,
       "UsageEvent permanently rejected (status=400, code=bad_event) — dropping to unblock queue"},
      {400, "", false, "UsageEvent permanently rejected (status=400, code=-) — dropping to unblock queue"},
      {422, "not json", false, "UsageEvent permanently rejected (status=422, code=-) — dropping to unblock queue"},
      {503, "", true, "UsageEvent 503 — will retry next flush"},
      {500, "", true, "UsageEvent 500 — will retry next flush"},
      {302, "", true, "UsageEvent 302 — will retry next flush"},
      // An upload that timed out at the relay may well pass later: kept.
      {408, "", true, "UsageEvent 408 — will retry next flush"},
  };
  int n = 0;
  for (const Case& c : cases) {
    log_.clear();
    // Only the 302 gets a Location. Its log line names 302 itself, which shows that the redirect
    // was not followed.
    answer(c.status, c.body, c.status == 302 ? QJsonObject{{"headers", QJsonObject{{"Location", "/elsewhere"}}}}
                                             : QJsonObject{});
    enqueue(event(++n));
    EXPECT_EQ(reporter_->pending().size(), c.kept ? 1 : 0) << c.status;
    EXPECT_EQ(logged(kCategory, LogLevel::Error), QStringList{c.line}) << c.status;
    // A kept event would be sent again with the next case and add to its requests and log lines.
    reporter_->purge();
  }
}

TEST_F(UsageEventReporterTest, A401KeepsTheEventAndTheNextFlushFetchesANewTicket) {
  // Used for one upload only, so the flush further down meets the relay's ordinary answer.
  answer(401, R"({"code":"ticket_invalid","message":"no"})");
  enqueue(event(1));
  EXPECT_EQ(reporter_->pending().size(), 1);
  EXPECT_EQ(logged(kCategory, LogLevel::Error), QStringList{"UsageEvent 401 — ticket invalidated, will retry next flush"});
  ASSERT_EQ(relay_->requests(kTicketPath).size(), 1u);
  QCoro::waitFor(reporter_->flushIfEnabled());
  // The 401 kept the event but not the ticket. With the old ticket still held, the count would
  // stay at 1.
  EXPECT_EQ(relay_->requests(kTicketPath).size(), 2u);
  EXPECT_TRUE(reporter_->pending().isEmpty());
}

TEST_F(UsageEventReporterTest, StatisticsTurnedOffDuringAHungUploadPurgeAtOnceAndTheUploadRemovesNothing) {
  // The answer is a success that comes late, so everything up to the wait for first happens while
  // the upload is open.
  answer(201, "{}", {{"stall", 2}});
  // The task starts at once and is kept without being awaited, which leaves the upload hanging
  // while the test goes on.
  QCoro::Task<> first = reporter_->enqueue(event(1));
  ASSERT_TRUE(waitForRequests(kPath, 1));
  ASSERT_TRUE(reporter_->isFlushing());

  // Meanwhile: a shutdown-style append returns at once and reaches the file; a second flush sends nothing itself.
  reporter_->appendIfAccepting(event(2));
  EXPECT_EQ(stored(), (QList<UsageEvent>{event(1), event(2)}));
  // Returns without waiting for the upload that is already running. Sending here would deliver
  // event 1 twice.
  QCoro::waitFor(reporter_->flush());
  EXPECT_EQ(relay_->requests(kPath).size(), 1u);

  setConsent(true, false);
  QCoro::waitFor(reporter_->refreshConsent());
  EXPECT_TRUE(reporter_->pending().isEmpty());
  EXPECT_EQ(stored(), std::nullopt) << "the file is gone before the upload returns";
  EXPECT_TRUE(logged(kCategory, LogLevel::Info).contains("Pending UsageEvent queue purged"));
  // The purge empties the queue but does not end the upload.
  EXPECT_TRUE(reporter_->isFlushing());

  // The upload now returns with its success and finds its event already gone. It must cope with
  // that and neither remove another event nor write the file again.
  QCoro::waitFor(std::move(first));
  EXPECT_TRUE(reporter_->pending().isEmpty());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_EQ(relay_->requests(kPath).size(), 1u);

  // The running reporter has learnt of the refusal through the refresh, so both ways of adding an
  // event now leave the queue empty.
  enqueue(event(3));
  EXPECT_TRUE(logged(kCategory, LogLevel::Debug).contains("UsageEvent dropped (not accepting events)"));
  reporter_->appendIfAccepting(event(4));
  EXPECT_TRUE(reporter_->pending().isEmpty());
}

TEST_F(UsageEventReporterTest, ConsentNotAskedAcceptsNothingAndARefreshPurgesWhatWasLeft) {
  reporter_->appendIfAccepting(event(1));
  // Consent is still on at this point. The wait puts the event on disk, where the next reporter
  // finds it.
  ASSERT_EQ(stored(), QList<UsageEvent>{event(1)});
  // Enabled but never asked: the setting alone must not count as agreement.
  setConsent(false, true);
  reporter_ = make();
  EXPECT_FALSE(reporter_->acceptsEvents());
  EXPECT_EQ(reporter_->pending().size(), 1) << "loaded, not yet purged";
  enqueue(event(2));
  // Still the old event alone: the new one was not taken in, and the old one was not sent either.
  EXPECT_EQ(reporter_->pending().size(), 1);
  QCoro::waitFor(reporter_->refreshConsent());
  EXPECT_TRUE(reporter_->pending().isEmpty());
  EXPECT_EQ(stored(), std::nullopt);
  EXPECT_TRUE(relay_->requests(kPath).empty());

  // The user agrees later: the refresh opens the queue.
  setConsent(true, true);
  QCoro::waitFor(reporter_->refreshConsent());
  enqueue(event(3));
  // Only the new event goes out; the purged one does not come back.
  EXPECT_EQ(sentSessions(), QStringList{event(3).sessionId});
}

TEST_F(UsageEventReporterTest, The201stEventDropsTheOldestInMemoryAndInTheFile) {
  // With a limit of 200, the last append pushes out event 1, which leaves 2 to 201.
  for (int n = 1; n <= 201; ++n) reporter_->appendIfAccepting(event(n));
  ASSERT_EQ(reporter_->pending().size(), 200);
  EXPECT_EQ(reporter_->pending().first(), event(2));
  EXPECT_EQ(reporter_->pending().last(), event(201));
  const std::optional<QList<UsageEvent>> file = stored();
  ASSERT_TRUE(file);
  // The file has to hold the same events in the same order, or a restart would bring back a
  // different queue.
  EXPECT_EQ(*file, reporter_->pending());
  EXPECT_TRUE(relay_->requests(kPath).empty()) << "appending sends nothing";
}

TEST_F(UsageEventReporterTest, AnUndecodableFileIsPutAsideAndTheQueueStartsEmpty) {
  // The running reporter is destroyed first, so that it cannot write to the file the test is about
  // to create.
  reporter_.reset();
  {
    QFile out(file());
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // Valid JSON, but the event lacks its other fields, so it is the decoding into events that
    // fails and not the parsing.
    out.write(R"([{"userHash":"h"}])");
  }
  reporter_ = make();
  EXPECT_TRUE(reporter_->pending().isEmpty());
  const QStringList names = QDir(QString::fromStdString(folder_.path().string())).entryList(QDir::Files);
  // A single file means that the old one was renamed, not copied, and that an empty queue writes
  // no file of its own.
  ASSERT_EQ(names.size(), 1) << names.join(u' ').toStdString();
  EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^usage-events-pending\.json\.corrupt-\d+$)")).match(names[0]).hasMatch());
  reporter_->appendIfAccepting(event(1));
  EXPECT_EQ(stored(), QList<UsageEvent>{event(1)}) << "a fresh file";
}

}  // namespace
}  // namespace sorvane::online
