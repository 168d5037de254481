// The ticket service against a loopback HTTPS relay stand-in: one shared fetch, the cache and its margin, refusals
// with their log lines, unusable answers, stalls and unknown authorities.

#include "src/online/RelayAuthService.h"
#include "src/online/ClientAuthSigner.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/RelayJson.h"

#include "../delivery/FakeOcrRelay.h"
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

using delivery::test::FakeOcrRelay;
using platform::FakeBundleInfo;
using platform::FakeSystemLog;
using platform::LogLevel;

// Drives the ticket service with real requests to a local relay whose replies are queued
// beforehand, then checks the results, the requests the relay received and the log lines. The
// fixture owns the config, the identity and the service. A test calls service() before asking,
// because the asking helpers dereference service_, and queues a reply ahead of an ask that should
// get an HTTP answer. Time comes from a settable clock, so expiry is tested without waiting.
// Calling service() again in a test gives a new service, while the relay's request list, the clock
// and the log carry on.
const QString kHash = QString(64, QLatin1Char('a'));

// Lets a test choose the user hash outright; std::nullopt plays a device that has none.
class FixedIdentity final : public DeviceIdentityService {
 public:
  explicit FixedIdentity(std::optional<QString> hash) : hash_(std::move(hash)) {}
  std::optional<QString> cachedUserHash() const override { return hash_; }

 private:
  std::optional<QString> hash_;
};

class RelayAuthServiceTest : public ::testing::Test {
 protected:
  // The derived fixture passes false to get a relay whose authority the client does not know.
  explicit RelayAuthServiceTest(bool trusted = true) : relay_(trusted) {}

  // Builds the config first, then the identity, then the service that is handed both. A key of
  // std::nullopt leads to unsigned requests, a hash of std::nullopt to no request.
  RelayAuthService& service(std::optional<QString> key = QStringLiteral("k"),
                            std::optional<QString> hash = kHash) {
    info_ = FakeBundleInfo({{QStringLiteral("RelayClientId"), QStringLiteral("client-a")},
                            {QStringLiteral("RelayBaseHost"), QStringLiteral("127.0.0.1:%1").arg(relay_.port())}});
    config_ = std::make_unique<RelayConfig>(info_, RelaySecrets{QStringLiteral("salt"), key}, log_);
    identity_ = std::make_unique<FixedIdentity>(hash);
    service_ = std::make_unique<RelayAuthService>(*config_, *identity_, clock_, nullptr, log_);
    return *service_;
  }

  // A 200 answer with `ticket` expiring `seconds` after the clock's now.
  FakeOcrRelay::Reply granted(const QString& ticket, int seconds = 600) const {
    // The expiry is fixed when the reply is queued, not when it is served: moving the clock in
    // between shortens the ticket's remaining life.
    const QJsonObject body{{QStringLiteral("ticket"), ticket},
                           {QStringLiteral("expires_at"), RelayJson::encodeDate(clock_.now().addSecs(seconds))}};
    return {200, QJsonDocument(body).toJson(QJsonDocument::Compact), {}, {}};
  }

  // Starts `count` callers at once and waits for all of them.
  std::vector<RelayAuthService::TicketResult> askAtOnce(int count) {
    // The tasks are all created before the first is awaited. A QCoro task runs at once up to its
    // first suspension, so the later callers find the fetch under way. Creating and awaiting in
    // one loop would let callers 2 to 10 be served from the cache and prove nothing about sharing.
    std::vector<QCoro::Task<RelayAuthService::TicketResult>> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(service_->ticket());
    std::vector<RelayAuthService::TicketResult> results;
    // A task cannot be copied, hence the move. The results keep the order of the calls.
    for (auto& task : tasks) results.push_back(QCoro::waitFor(std::move(task)));
    return results;
  }

  // Blocks in a nested event loop until the coroutine ends, so a plain test body can use it.
  RelayAuthService::TicketResult ask() { return QCoro::waitFor(service_->ticket()); }

  // Members are destroyed in reverse order of declaration: the service goes first, then the
  // identity and config, and after them the log, clock and relay. Keep the service last when
  // adding fields.
  FakeOcrRelay relay_;
  FakeClock clock_;
  FakeSystemLog log_;
  FakeBundleInfo info_;
  std::unique_ptr<RelayConfig> config_;
  std::unique_ptr<FixedIdentity> identity_;
  std::unique_ptr<RelayAuthService> service_;
};

// Matches without regard to case, as HTTP field names require, and returns the first hit. An
// absent header and one with an empty value both come back empty, so absence is checked with
// hasHeader().
QByteArray header(const FakeOcrRelay::Request& request, const QByteArray& name) {
  for (const auto& [n, v] : request.headers) {
    if (n.compare(name, Qt::CaseInsensitive) == 0) return v;
  }
  return {};
}

// Tells an absent header from an empty one, which header() cannot.
bool hasHeader(const FakeOcrRelay::Request& request, const QByteArray& name) {
  for (const auto& header : request.headers) {
    if (header.first.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

TEST_F(RelayAuthServiceTest, TenCallersShareOneRequestAndTheCacheServesUntilSixtySecondsAreLeft) {
  service();
  // A life of 120 s less the margin of 60 s leaves 60 s of cache use, so the clock steps of 59 s
  // and then 1 s below fall just before and exactly on the limit.
  relay_.replies.push_back(granted(QStringLiteral("tkt-1"), 120));
  for (const auto& result : askAtOnce(10)) {
    // Stops here on an error, since dereferencing a result without a value is undefined.
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, QStringLiteral("tkt-1"));
  }
  ASSERT_EQ(relay_.requests.size(), 1u);
  const FakeOcrRelay::Request& request = relay_.requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/v1/auth/ticket");
  EXPECT_EQ(header(request, "Content-Type"), "application/json");
  EXPECT_EQ(header(request, "X-Client-Id"), "client-a");
  // The clock has not moved since the request was signed, so the expected signature is computed
  // for the same minute.
  EXPECT_EQ(header(request, "X-Client-Auth"),
            ClientAuthSigner::signature(*config_, kHash, clock_.now()).value().toLatin1());
  EXPECT_FALSE(hasHeader(request, "Authorization"));
  EXPECT_FALSE(hasHeader(request, "X-Client-Version"));
  // Comparing whole objects also shows that the body holds no other member.
  EXPECT_EQ(QJsonDocument::fromJson(request.body).object(), (QJsonObject{{QStringLiteral("user_hash"), kHash}}));

  clock_.set(clock_.now().addSecs(59));  // 61 s left: cached
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(relay_.requests.size(), 1u);
  clock_.set(clock_.now().addSecs(1));  // exactly 60 s left: fetched again
  relay_.replies.push_back(granted(QStringLiteral("tkt-2")));
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-2"));
  EXPECT_EQ(relay_.requests.size(), 2u);
  // A ticket is a credential and must stay out of the log. Both tickets begin with "tkt-", so one
  // search covers them.
  for (const auto& record : log_.records()) EXPECT_FALSE(record.message.contains(QStringLiteral("tkt-")));
}

TEST_F(RelayAuthServiceTest, ARefusalReachesEveryCallerOfItsFetchAndTheNextCallAsksAgain) {
  service();
  // The third field holds raw header lines and brings its own line ending.
  relay_.replies.push_back({503, R"({"code":"busy","message":"try later"})", "Retry-After: 7\r\n", {}});
  for (const auto& result : askAtOnce(10)) {
    ASSERT_FALSE(result.has_value());
    // The callers get equal error values, not just the first one: "Retry-After: 7" arrives as 7.0
    // and passes unchanged into the failure kind.
    EXPECT_EQ(std::get<RelayAuthError>(result.error()), RelayAuthError::rejected(503, QStringLiteral("busy"), 7.0));
    EXPECT_EQ(classifyTicketError(result.error()), TicketFailureKind::transientFailure(7.0));
  }
  EXPECT_EQ(relay_.requests.size(), 1u);
  // One line for ten callers: the failure is logged per fetch, not per caller.
  EXPECT_EQ(log_.messages(LogLevel::Default), QStringList{"Ticket request failed (status=503, code=busy) — try later"});

  // This body is not the relay's JSON error, so the code is shown as "-" and the log line ends
  // without a message part. That the relay is asked at all shows that the earlier refusal was not
  // kept.
  relay_.replies.push_back({500, "<html>down</html>", {}, {}});
  const auto result = ask();
  EXPECT_EQ(relay_.requests.size(), 2u);
  EXPECT_EQ(describe(result.error()), QStringLiteral("Auth ticket request failed (status 500, code -)"));
  EXPECT_EQ(log_.messages(LogLevel::Default).value(1), QStringLiteral("Ticket request failed (status=500, code=-)"));

  // A redirect is a refusal, never followed: the hash and signature go to the relay alone.
  relay_.replies.push_back({302, "", "Location: https://127.0.0.1:1/elsewhere\r\n", {}});
  EXPECT_EQ(std::get<RelayAuthError>(ask().error()).status, 302);
  EXPECT_EQ(relay_.requests.size(), 3u);
}

TEST_F(RelayAuthServiceTest, ASignatureRefusalIsLoggedAsAnErrorWithTheClockHint) {
  service();
  relay_.replies.push_back({401, R"({"code":"client_auth_invalid","message":"bad signature"})", {}, {}});
  const auto result = ask();
  // Permanent, because signing again with the same key and clock would be refused again. The log
  // therefore uses the error level, where the 503 above went out at the default level.
  EXPECT_EQ(classifyTicketError(result.error()), TicketFailureKind::permanent());
  EXPECT_EQ(log_.messages(LogLevel::Error),
            QStringList{"Ticket request failed (status=401, code=client_auth_invalid) — key / client_id mismatch or "
                        "clock skew > 2 min; retrying will not help — check this computer's date & time. bad "
                        "signature"});
}

TEST_F(RelayAuthServiceTest, UnusableAnswersAreTransientAndNeverCached) {
  service();
  struct Case {
    const char* name;
    QByteArray body;
    QString message;
  };
  // A valid expiry for the rows that test the ticket, so that the ticket alone can cause their
  // failure.
  const QString expiry = RelayJson::encodeDate(clock_.now().addSecs(600));
  // In the raw literals \r\n is still a JSON escape and turns into a real line break on decoding.
  // Placed in an Authorization header, such a ticket would end the line early, so it is refused on
  // arrival.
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
    relay_.replies.push_back({200, c.body, {}, {}});
    const auto result = ask();
    ASSERT_FALSE(result.has_value());
    // The status is 200, so the failure is a decoding error and not a RelayAuthError; std::get
    // throws if the variant holds another kind.
    EXPECT_EQ(std::get<RelayDecodingError>(result.error()).message, c.message);
    EXPECT_TRUE(classifyTicketError(result.error()).transient);
    EXPECT_EQ(relay_.requests.size(), ++sent);  // nothing cached: each call asks
  }
}

TEST_F(RelayAuthServiceTest, InvalidateDuringAFetchKeepsItsTicketAndAShortLivedTicketIsServedOnce) {
  service();
  relay_.replies.push_back(granted(QStringLiteral("tkt-1")));
  // The task starts immediately and suspends on the network, so the fetch is in flight when
  // invalidate() is called.
  auto waiting = service_->ticket();
  service_->invalidate();
  EXPECT_EQ(QCoro::waitFor(std::move(waiting)).value(), QStringLiteral("tkt-1"));
  // Served from the cache: invalidating during the fetch neither failed the waiting caller nor
  // kept the new ticket from being stored.
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-1"));
  EXPECT_EQ(relay_.requests.size(), 1u);

  // With no fetch in flight the stored ticket is dropped, and the next ask goes to the relay.
  service_->invalidate();
  // A life of 30 s is already inside the 60 s margin. The caller that fetched it still gets it,
  // but the next ask fetches again.
  relay_.replies.push_back(granted(QStringLiteral("short"), 30));
  EXPECT_EQ(ask().value(), QStringLiteral("short"));
  relay_.replies.push_back(granted(QStringLiteral("tkt-3")));
  EXPECT_EQ(ask().value(), QStringLiteral("tkt-3"));
  EXPECT_EQ(relay_.requests.size(), 3u);
}

TEST_F(RelayAuthServiceTest, WithoutAKeyTheRequestGoesUnsignedAndWithoutAHashNoneGoesOut) {
  service(std::nullopt);
  relay_.replies.push_back(granted(QStringLiteral("tkt-1")));
  EXPECT_TRUE(ask().has_value());
  ASSERT_EQ(relay_.requests.size(), 1u);
  EXPECT_FALSE(hasHeader(relay_.requests[0], "X-Client-Auth"));

  // The same relay is kept, so the count of 1 below is the earlier request and shows that the
  // missing hash stopped this one before sending.
  service(QStringLiteral("k"), std::nullopt);
  const auto result = ask();
  EXPECT_EQ(std::get<RelayAuthError>(result.error()), RelayAuthError::missingUserHash());
  EXPECT_EQ(relay_.requests.size(), 1u);
}

TEST_F(RelayAuthServiceTest, AStalledAnswerTimesOutAsATransientFailure) {
  service();
  // Has to be set before asking, and is short so that the test ends quickly.
  service_->setRequestDeadline(std::chrono::milliseconds(300));
  // The answer begins with status 200 but is not complete within 300 ms. The deadline covers the
  // body too, and the result is a transport error, not a decoding error over a partial body.
  relay_.replies.push_back({200, QByteArray(100, ' '), {}, std::chrono::milliseconds(50)});
  const auto result = ask();
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(std::get<RelayTransportError>(result.error()).kind, RelayTransportError::Kind::timedOut);
  EXPECT_TRUE(classifyTicketError(result.error()).transient);
}

// Same fixture, with a relay certificate from an authority the client has not been told about.
class RelayAuthServiceForeignCaTest : public RelayAuthServiceTest {
 protected:
  RelayAuthServiceForeignCaTest() : RelayAuthServiceTest(false) {}
};

TEST_F(RelayAuthServiceForeignCaTest, AnUnknownAuthorityFailsTheConnectionUnlessTheCaFileNamesIt) {
  service();
  const auto refused = ask();
  ASSERT_FALSE(refused.has_value());
  ASSERT_TRUE(std::holds_alternative<RelayTransportError>(refused.error())) << describe(refused.error()).toStdString();
  EXPECT_EQ(std::get<RelayTransportError>(refused.error()).kind, RelayTransportError::Kind::failed);
  // The TLS handshake fails before any HTTP is sent, so the relay records nothing and no reply had
  // to be queued.
  EXPECT_TRUE(relay_.requests.empty());

  qputenv("SORVANE_RELAY_CA_FILE", relay_.caFile().toLocal8Bit());
  relay_.replies.push_back(granted(QStringLiteral("tkt-1")));
  service();  // a new service: the first one's network manager keeps what it learnt of the host
  const auto trusted = ask();
  // Cleared before the assertions, since a failing ASSERT returns at once and would leave the
  // variable set for later tests in this process.
  qunsetenv("SORVANE_RELAY_CA_FILE");
  ASSERT_TRUE(trusted.has_value()) << describe(trusted.error()).toStdString();
  EXPECT_EQ(*trusted, QStringLiteral("tkt-1"));
}

}  // namespace
}  // namespace sorvane::online
