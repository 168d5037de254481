// The ticket service against the loopback relay (trusted through SORVANE_RELAY_CA_FILE): one shared fetch, the cache
// and its margin, refusals with their log lines, unusable answers, stalls and unknown authorities.

#include "src/online/RelayAuthService.h"
#include "src/online/ClientAuthSigner.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/RelayJson.h"

#include "FakeRelay.h"
#include "RelayClientFixture.h"
#include "FakeClock.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"

#include <qcoro/qcorotask.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane::online {
namespace {

using test::FakeRelay;
using platform::FakeBundleInfo;
using platform::FakeSystemLog;
using platform::LogLevel;

const FakeRelay::Identity kRelay;
// Initialised after kRelay because it stands below it in the same file; it has to stay there.
const QString kHash = RelayDeviceIdentity::userHash(kRelay.salt, kRelay.machineId).value();
const QString kTicketPath = QStringLiteral("/v1/auth/ticket");

using test::FixedIdentity;

// Holds one relay and a service that each test builds with service(), after any change to the
// relay it needs. Answers are queued with answer() or grant() before the call that fetches them,
// and sent() then tells whether a call reached the network or was served from the cache.
class RelayAuthServiceTest : public ::testing::Test {
 protected:
  RelayAuthServiceTest() { qputenv("SORVANE_RELAY_CA_FILE", relay_->caFile().toLocal8Bit()); }
  ~RelayAuthServiceTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  // A service for the relay (or `other`), with the relay's key or none.
  RelayAuthService& service(std::optional<QString> key = kRelay.authKey, std::optional<QString> hash = kHash,
                            FakeRelay* other = nullptr) {
    info_ = FakeBundleInfo({{QStringLiteral("RelayClientId"), kRelay.clientId},
                            {QStringLiteral("RelayBaseHost"), (other ? other : relay_.get())->host()}});
    // The config, the identity and the service are built anew on each call, in this order, as the
    // service takes references to the other two.
    config_ = std::make_unique<RelayConfig>(info_, RelaySecrets{kRelay.salt, key}, log_);
    identity_ = std::make_unique<FixedIdentity>(hash);
    service_ = std::make_unique<RelayAuthService>(*config_, *identity_, clock_, nullptr, log_);
    return *service_;
  }

  // Queues the relay's next ticket answer.
  void answer(int status, const QByteArray& body, QJsonObject more = {}) {
    // Inserted after the caller's extra fields, so status and body win over entries of the same
    // name.
    more.insert("status", status);
    more.insert("body", QString::fromUtf8(body));
    relay_->script(kTicketPath, more);
  }
  // Queues a grant of `ticket` expiring `seconds` after the clock's now.
  void grant(const QString& ticket, int seconds = 600) {
    // The expiry counts from the fake clock, the one the service is given, so a test can step to
    // an exact number of seconds before it.
    const QJsonObject body{{QStringLiteral("ticket"), ticket},
                           {QStringLiteral("expires_at"), RelayJson::encodeDate(clock_.now().addSecs(seconds))}};
    answer(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
  }
  // Counts what the relay received since it was started; a test that replaces the relay starts
  // again from zero.
  size_t sent() const { return relay_->requests(kTicketPath).size(); }

  // Starts `count` callers at once and waits for all of them.
  std::vector<RelayAuthService::TicketResult> askAtOnce(int count) {
    // A QCoro task runs as soon as it is created, up to its first suspension. Creating them all
    // before waiting for the first therefore puts all the callers into the same fetch; waiting
    // inside the first loop would run them one after another.
    std::vector<QCoro::Task<RelayAuthService::TicketResult>> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(service_->ticket());
    std::vector<RelayAuthService::TicketResult> results;
    for (auto& task : tasks) results.push_back(QCoro::waitFor(std::move(task)));
    return results;
  }

  RelayAuthService::TicketResult ask() { return QCoro::waitFor(service_->ticket()); }

  // Held by pointer so that a test can put a relay with another identity in its place.
  std::unique_ptr<FakeRelay> relay_ = std::make_unique<FakeRelay>();
  FakeClock clock_{QDateTime::currentDateTimeUtc()};  // the relay checks the signature against its own clock
  FakeSystemLog log_;
  FakeBundleInfo info_;
  std::unique_ptr<RelayConfig> config_;
  std::unique_ptr<FixedIdentity> identity_;
  std::unique_ptr<RelayAuthService> service_;
};

// Gives the first match, and an empty value both for a missing header and for an empty one; use
// hasHeader() where the difference matters.
QByteArray header(const QJsonObject& request, const QByteArray& name) {
  for (const auto& [n, v] : FakeRelay::headers(request)) {
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

// Header names are compared without regard to case, as HTTP requires.
bool hasHeader(const QJsonObject& request, const QByteArray& name) {
  for (const auto& header : FakeRelay::headers(request)) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

TEST_F(RelayAuthServiceTest, TenCallersShareOneRequestAndTheCacheServesUntilSixtySecondsAreLeft) {
  // A minute behind, so that the signature after the clock's later minute step is still this minute's or the last.
  clock_.set(QDateTime::currentDateTimeUtc().addSecs(-60));
  service();
  // With 120 s to live, the ticket has 61 s left after a step of 59 s and exactly 60 s after one
  // more, the two sides of the margin.
  grant(QStringLiteral("tkt-1"), 120);
  for (const auto& result : askAtOnce(10)) {
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QStringLiteral("tkt-1"));
  }
  // Ten callers, one request: the others waited on the fetch that the first one started.
  ASSERT_EQ(sent(), 1u);
  const QJsonObject request = relay_->requests(kTicketPath)[0];
  EXPECT_EQ(request.value("method").toString(), QStringLiteral("POST"));
  EXPECT_EQ(header(request, "Content-Type"), "application/json");
  EXPECT_EQ(header(request, "X-Client-Id"), kRelay.clientId.toUtf8());
  // The clock has not moved since the request, so signing again with the same hash and time must
  // give the same text.
  EXPECT_EQ(header(request, "X-Client-Auth"),
            ClientAuthSigner::signature(*config_, kHash, clock_.now()).value().toLatin1());
  EXPECT_FALSE(hasHeader(request, "Authorization"));
  // The bundle info of this fixture has no version entries, so there is no version to send.
  EXPECT_FALSE(hasHeader(request, "X-Client-Version"));
  EXPECT_EQ(QJsonDocument::fromJson(FakeRelay::body(request)).object(), (QJsonObject{{QStringLiteral("user_hash"), kHash}}));

  clock_.set(clock_.now().addSecs(59));  // 61 s left: cached
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(sent(), 1u);
  clock_.set(clock_.now().addSecs(1));  // exactly 60 s left: fetched again
  // Queued before the call, which now has to fetch; its 600 s count from the clock's new time.
  grant(QStringLiteral("tkt-2"));
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-2"));
  EXPECT_EQ(sent(), 2u);
  // Ticket text must not reach the log at any level, so all records are searched, not just one
  // level.
  for (const auto& record : log_.records()) EXPECT_FALSE(record.message.contains(QStringLiteral("tkt-")));
}

TEST_F(RelayAuthServiceTest, ARefusalReachesEveryCallerOfItsFetchAndTheNextCallAsksAgain) {
  service();
  answer(503, R"({"code":"busy","message":"try later"})", {{"headers", QJsonObject{{"Retry-After", "7"}}}});
  for (const auto& result : askAtOnce(10)) {
    ASSERT_FALSE(result.has_value());
    // The Retry-After text "7" arrives as 7.0 seconds in the error and is passed on by the
    // classification as the delay to wait.
    EXPECT_EQ(std::get<RelayAuthError>(result.error()), RelayAuthError::rejected(503, QStringLiteral("busy"), 7.0));
    EXPECT_EQ(classifyTicketError(result.error()), TicketFailureKind::transientFailure(7.0));
  }
  EXPECT_EQ(sent(), 1u);
  // One line for ten failed callers: the fetch logs its failure, not each caller.
  EXPECT_EQ(log_.messages(LogLevel::Default), QStringList{"Ticket request failed (status=503, code=busy) — try later"});

  // A body that is not JSON yields no code and no message: the code is shown as "-" and the log
  // line ends without a dash and text. This call also shows that the refusal before it was not
  // kept.
  answer(500, "<html>down</html>");
  const auto result = ask();
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(describe(result.error()), QStringLiteral("Auth ticket request failed (status 500, code -)"));
  // value(1) gives an empty string if the second line is absent, so the check fails cleanly
  // instead of reading past the end.
  EXPECT_EQ(log_.messages(LogLevel::Default).value(1), QStringLiteral("Ticket request failed (status=500, code=-)"));

  // A redirect is a refusal, never followed: the hash and signature go to the relay alone.
  answer(302, "", {{"headers", QJsonObject{{"Location", "https://127.0.0.1:1/elsewhere"}}}});
  EXPECT_EQ(std::get<RelayAuthError>(ask().error()).status, 302);
  EXPECT_EQ(sent(), 3u);
}

TEST_F(RelayAuthServiceTest, ASignatureRefusalIsLoggedAsAnErrorWithTheClockHint) {
  service();
  // The service signs with this clock while the relay uses the real time, so the step alone makes
  // a correct key look wrong.
  clock_.set(clock_.now().addSecs(180));  // the relay refuses a signature three minutes off
  const auto result = ask();
  // Permanent, since asking again with the same key and clock would get the same refusal.
  EXPECT_EQ(classifyTicketError(result.error()), TicketFailureKind::permanent());
  EXPECT_EQ(log_.messages(LogLevel::Error),
            QStringList{"Ticket request failed (status=401, code=client_auth_invalid) — key / client_id mismatch or "
                        "clock skew > 2 min; retrying will not help — check this computer's date & time. "
                        "signature mismatch"});
}

TEST_F(RelayAuthServiceTest, UnusableAnswersAreTransientAndNeverCached) {
  service();
  struct Case {
    const char* name;
    QByteArray body;
    QString message;
  };
  const QString expiry = RelayJson::encodeDate(clock_.now().addSecs(600));
  // These answers all have status 200, so the failure comes from reading the body. The \r\n sits
  // in a raw string and is thus a JSON escape: the decoded ticket holds a real line break, which
  // would end the header line it is later sent in.
  const Case cases[] = {
      {"no ticket", R"({"expires_at":")" + expiry.toLatin1() + "\"}", "The ticket answer has no \"ticket\" text"},
      {"bad date", R"({"ticket":"t","expires_at":"tomorrow"})", "Invalid ISO8601 date: tomorrow"},
      {"line break in the ticket", R"({"ticket":"t\r\nX-Evil: 1","expires_at":")" + expiry.toLatin1() + "\"}",
       "The ticket holds characters a header cannot carry"},
      {"space in the ticket", R"({"ticket":"t t","expires_at":")" + expiry.toLatin1() + "\"}",
       "The ticket holds characters a header cannot carry"},
  };
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(200, c.body);
    const auto result = ask();
    ASSERT_FALSE(result.has_value());
    // std::get throws if the error is of another type, which the test framework reports as a
    // failure.
    EXPECT_EQ(std::get<RelayDecodingError>(result.error()).message, c.message);
    EXPECT_TRUE(classifyTicketError(result.error()).transient);
    // The local count hides the method of the same name, hence this->. It rises by one for each
    // case.
    EXPECT_EQ(this->sent(), ++sent);  // nothing cached: each call asks
  }
}

TEST_F(RelayAuthServiceTest, InvalidateDuringAFetchKeepsItsTicketAndAShortLivedTicketIsServedOnce) {
  service();
  grant(QStringLiteral("tkt-1"));
  auto waiting = service_->ticket();
  // The fetch is already under way, so there is no cached ticket to drop yet. Its result is still
  // delivered and kept, which is why the next ask() sends nothing.
  service_->invalidate();
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)).value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(sent(), 1u);

  // With no fetch running, the same call does empty the cache, and the next ask() goes to the
  // relay.
  service_->invalidate();
  // 30 s is already inside the 60 s margin: the caller who fetched it gets it, but the following
  // call fetches again. That makes three requests in all.
  grant(QStringLiteral("short"), 30);
  EXPECT_EQ(ask().value(), QStringLiteral("short"));
  grant(QStringLiteral("tkt-3"));
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-3"));
  EXPECT_EQ(sent(), 3u);
}

TEST_F(RelayAuthServiceTest, ACallerThatLeavesLeavesTheFetchRunningForTheOthers) {
  service();
  grant(QStringLiteral("tkt-1"));
  {
    auto leaving = service_->ticket();  // destroyed while its fetch is on the network
  }
  // One grant is queued and one request counted, so this caller joined the fetch of the one that
  // left.
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(sent(), 1u);
}

TEST_F(RelayAuthServiceTest, WithoutAKeyTheRequestGoesUnsignedAndWithoutAHashNoneGoesOut) {
  FakeRelay::Identity keyless = kRelay;
  keyless.authKey.reset();
  // The order matters: the new relay has its own certificate file and address, so the variable is
  // set again and service() called after it is up.
  relay_ = std::make_unique<FakeRelay>(keyless);
  qputenv("SORVANE_RELAY_CA_FILE", relay_->caFile().toLocal8Bit());
  service(std::nullopt);
  EXPECT_TRUE(ask().has_value());
  ASSERT_EQ(sent(), 1u);
  EXPECT_FALSE(hasHeader(relay_->requests(kTicketPath)[0], "X-Client-Auth"));

  service(kRelay.authKey, std::nullopt);
  const auto result = ask();
  // The missing hash is found before anything is sent, so the count stays at the one request from
  // the first half.
  EXPECT_EQ(std::get<RelayAuthError>(result.error()), RelayAuthError::missingUserHash());
  EXPECT_EQ(sent(), 1u);
}

TEST_F(RelayAuthServiceTest, AStalledAnswerTimesOutAsATransientFailure) {
  service();
  // Set after service(), which makes a new service; the short limit keeps the test quick.
  service_->setRequestDeadline(std::chrono::milliseconds(300));
  answer(200, QByteArray(100, ' '), {{"trickle", 0.05}});
  const auto result = ask();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(std::get<RelayTransportError>(result.error()).kind, RelayTransportError::Kind::timedOut);
  EXPECT_TRUE(classifyTicketError(result.error()).transient);
}

TEST_F(RelayAuthServiceTest, ARelayWhoseAuthorityIsNotTrustedIsATransportFailure) {
  FakeRelay stranger;  // SORVANE_RELAY_CA_FILE names the other relay's authority
  // Key and hash are the ones this relay expects, so its unknown authority is what is left to make
  // the call fail.
  service(kRelay.authKey, kHash, &stranger);
  const auto refused = ask();
  ASSERT_FALSE(refused.has_value());
  // Checked before std::get, so that a wrong error type is reported with its description.
  ASSERT_TRUE(std::holds_alternative<RelayTransportError>(refused.error())) << describe(refused.error()).toStdString();
  EXPECT_EQ(std::get<RelayTransportError>(refused.error()).kind, RelayTransportError::Kind::failed);
  // The connection failed before the request was written, so neither hash nor signature reached
  // the other relay.
  EXPECT_TRUE(stranger.requests(kTicketPath).empty());
}

}  // namespace
}  // namespace sorvane::online
