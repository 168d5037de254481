// The ticket service against the loopback relay, which checks the user hash and the signature as the real one
// does: callers sharing one request, a refusal shared the same way, a clock three minutes off, a stall and an
// unknown authority; and the OCR request through the application's relay access. The relay is trusted only through
// SORVANE_RELAY_CA_FILE.

#include "FakeRelay.h"

#include "src/online/RelayAuthService.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/shell/ContextServiceAdapters.h"

#include "FakeClock.h"
#include "platform/fake/FakeAccessibilityBus.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeWorkspace.h"
#include "platform/fake/FakeMachineIdentity.h"
#include "platform/fake/FakeSystemLog.h"

#include <qcoro/qcorotask.h>

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sorvane::online {
namespace {

using platform::LogLevel;
using test::FakeRelay;

const QString kTicketPath = QStringLiteral("/v1/auth/ticket");

class RelayEndToEndTest : public ::testing::Test {
 protected:
  RelayEndToEndTest()
      : info_({{QStringLiteral("RelayEnv"), QStringLiteral("test")},
               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1.0")},
               {QStringLiteral("CFBundleVersion"), QStringLiteral("88")},
               {QStringLiteral("RelayClientId"), relay_.identity().clientId},
               {QStringLiteral("RelayBaseHost"), relay_.host()}}),
        config_(info_, RelaySecrets{relay_.identity().salt, relay_.identity().authKey}, log_),
        machine_(relay_.identity().machineId),
        identity_(config_, machine_, log_) {
    EXPECT_TRUE(testkit::LoopbackServer::requireLoopback(config_.baseUrl()));
    qputenv("SORVANE_RELAY_CA_FILE", relay_.caFile().toLocal8Bit());
    clock_.set(QDateTime::currentDateTimeUtc());  // the relay checks the signature against its own clock
    service_ = std::make_unique<RelayAuthService>(config_, identity_, clock_, nullptr, log_);
  }
  ~RelayEndToEndTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  std::vector<RelayAuthService::TicketResult> askAtOnce(int count) {
    std::vector<QCoro::Task<RelayAuthService::TicketResult>> tasks;
    for (int i = 0; i < count; ++i) tasks.push_back(service_->ticket());
    std::vector<RelayAuthService::TicketResult> results;
    for (auto& task : tasks) results.push_back(QCoro::waitFor(std::move(task)));
    return results;
  }

  FakeRelay relay_;
  platform::FakeSystemLog log_;
  platform::FakeBundleInfo info_;
  RelayConfig config_;
  platform::FakeMachineIdentity machine_;
  RelayDeviceIdentity identity_;
  FakeClock clock_;
  std::unique_ptr<RelayAuthService> service_;
};

TEST_F(RelayEndToEndTest, TenCallersGetOneTicketFromOneRequestAndARefusalIsSharedTheSameWay) {
  const std::vector<RelayAuthService::TicketResult> granted = askAtOnce(10);
  ASSERT_TRUE(granted[0].has_value()) << describe(granted[0].error()).toStdString();
  for (const auto& result : granted) EXPECT_EQ(result.value(), granted[0].value());
  EXPECT_EQ(relay_.requests(kTicketPath).size(), 1u);

  service_->invalidate();
  relay_.script(kTicketPath, {{"status", 503},
                              {"headers", QJsonObject{{"Retry-After", "7"}}},
                              {"body", R"({"code":"busy","message":"try later"})"}});
  for (const auto& result : askAtOnce(10)) {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(std::get<RelayAuthError>(result.error()), RelayAuthError::rejected(503, QStringLiteral("busy"), 7.0));
  }
  EXPECT_EQ(relay_.requests(kTicketPath).size(), 2u);
  const auto next = QCoro::waitFor(service_->ticket());
  EXPECT_TRUE(next.has_value());
  EXPECT_EQ(relay_.requests(kTicketPath).size(), 3u);
  for (const auto& record : log_.records()) {
    EXPECT_FALSE(record.message.contains(granted[0].value()));
    EXPECT_FALSE(record.message.contains(relay_.identity().salt));
    EXPECT_FALSE(record.message.contains(*relay_.identity().authKey));
  }
}

TEST_F(RelayEndToEndTest, AnotherMachineAndAClockThreeMinutesOffAreRefused) {
  const platform::FakeMachineIdentity otherMachine(QStringLiteral("fedcba9876543210fedcba9876543210"));
  const RelayDeviceIdentity otherDevice(config_, otherMachine, log_);
  RelayAuthService other(config_, otherDevice, clock_, nullptr, log_);
  const auto unknown = QCoro::waitFor(other.ticket());
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(std::get<RelayAuthError>(unknown.error()).code, QStringLiteral("user_hash_invalid"));
  log_.clear();

  clock_.set(QDateTime::currentDateTimeUtc().addSecs(180));
  const auto result = QCoro::waitFor(service_->ticket());
  ASSERT_FALSE(result.has_value());
  const auto& error = std::get<RelayAuthError>(result.error());
  EXPECT_EQ(error.status, 401);
  EXPECT_EQ(error.code, QStringLiteral("client_auth_invalid"));
  const QStringList errors = log_.messages(LogLevel::Error);
  ASSERT_EQ(errors.size(), 1);
  EXPECT_TRUE(errors[0].contains(QStringLiteral("clock skew > 2 min"))) << errors[0].toStdString();
}

TEST_F(RelayEndToEndTest, AStallIsTransientAndAnUnknownAuthorityIsATransportFailure) {
  service_->setRequestDeadline(std::chrono::milliseconds(500));
  relay_.script(kTicketPath, {{"stall", 30}});
  const auto stalled = QCoro::waitFor(service_->ticket());
  ASSERT_FALSE(stalled.has_value());
  EXPECT_EQ(std::get<RelayTransportError>(stalled.error()).kind, RelayTransportError::Kind::timedOut);
  EXPECT_TRUE(classifyTicketError(stalled.error()).transient);

  qunsetenv("SORVANE_RELAY_CA_FILE");
  RelayAuthService stranger(config_, identity_, clock_, nullptr, log_);
  const auto refused = QCoro::waitFor(stranger.ticket());
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(std::get<RelayTransportError>(refused.error()).kind, RelayTransportError::Kind::failed);
  EXPECT_TRUE(classifyTicketError(refused.error()).transient);
}

TEST_F(RelayEndToEndTest, AnOcrRefusedAsUnauthorisedMakesTheNextOcrFetchANewTicket) {
  platform::FakeWorkspace workspace;
  platform::FakePermissionProbe probe;
  platform::FakeAccessibilityBus bus;
  RelayAccessAdapter access(config_, *service_);
  delivery::DeepContextService ocr(delivery::DeepContextService::Platform{workspace, probe, bus}, &access, nullptr, log_);
  const QByteArray jpeg = "\xff\xd8 not really a picture \xff\xd9";

  relay_.script(QStringLiteral("/v1/ocr"), {{"status", 401}, {"body", R"({"code":"ticket_invalid","message":"gone"})"}});
  EXPECT_EQ(QCoro::waitFor(ocr.requestOCR(jpeg)), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(ocr.requestOCR(jpeg)), QStringLiteral("fake relay text"));
  EXPECT_EQ(relay_.requests(kTicketPath).size(), 2u);

  const std::vector<QJsonObject> uploads = relay_.requests(QStringLiteral("/v1/ocr"));
  ASSERT_EQ(uploads.size(), 2u);
  const QJsonObject headers = uploads[1].value("headers").toObject();
  EXPECT_EQ(headers.value("Content-Type").toString(), QStringLiteral("image/jpeg"));
  EXPECT_EQ(headers.value("X-Client-Id").toString(), relay_.identity().clientId);
  EXPECT_EQ(headers.value("X-Client-Version").toString(), QStringLiteral("2.1.0 (88)"));
  EXPECT_NE(headers.value("Authorization"), uploads[0].value("headers").toObject().value("Authorization"));
  EXPECT_EQ(QByteArray::fromBase64(uploads[1].value("body_b64").toString().toLatin1()), jpeg);
}

}  // namespace
}  // namespace sorvane::online
