// The relay client as the application wires it, against the loopback relay (trusted only through
// SORVANE_RELAY_CA_FILE), which checks the user hash and the signature as the real one does: another machine's hash
// is refused, and the OCR request through the application's relay access forgets a ticket refused as unauthorised.
// The ticket service's own cases are in RelayAuthServiceTest.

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

using test::FakeRelay;

// Drives a ticket service built from a real device identity, rather than a fixed hash, against a
// relay that runs inside the test process. The relay's own identity supplies the salt, key, client
// id and machine id, so the fixture's service is accepted and only a second service with another
// machine id is refused. The OCR case goes one layer higher, through the access adapter into the
// context service, and then reads back the requests the relay recorded to see which ticket each
// upload carried.
const QString kTicketPath = QStringLiteral("/v1/auth/ticket");

class RelayEndToEndTest : public ::testing::Test {
 protected:
  // The members take their values from relay_, so it is declared first. The service is built last,
  // once the certificate variable and the clock are set.
  RelayEndToEndTest()
      : info_({{QStringLiteral("RelayEnv"), QStringLiteral("test")},
               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.1.0")},
               {QStringLiteral("CFBundleVersion"), QStringLiteral("88")},
               {QStringLiteral("RelayClientId"), relay_.identity().clientId},
               {QStringLiteral("RelayBaseHost"), relay_.host()}}),
        config_(info_, RelaySecrets{relay_.identity().salt, relay_.identity().authKey}, log_),
        machine_(relay_.identity().machineId),
        identity_(config_, machine_, log_) {
    // The base URL is derived from RelayBaseHost, so this catches a configuration that would send
    // the test's requests to another host. It is an EXPECT because gtest's fatal assertions cannot
    // be used in a constructor.
    EXPECT_TRUE(testkit::LoopbackServer::requireLoopback(config_.baseUrl()));
    qputenv("SORVANE_RELAY_CA_FILE", relay_.caFile().toLocal8Bit());
    clock_.set(QDateTime::currentDateTimeUtc());  // the relay checks the signature against its own clock
    service_ = std::make_unique<RelayAuthService>(config_, identity_, clock_, nullptr, log_);
  }
  ~RelayEndToEndTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  FakeRelay relay_;
  platform::FakeSystemLog log_;
  platform::FakeBundleInfo info_;
  RelayConfig config_;
  platform::FakeMachineIdentity machine_;
  RelayDeviceIdentity identity_;
  FakeClock clock_;
  std::unique_ptr<RelayAuthService> service_;
};

TEST_F(RelayEndToEndTest, AnotherMachineGetsNoTicket) {
  // The salt, key and client id stay the same, so the machine id is the one thing that can make
  // the hash differ.
  const platform::FakeMachineIdentity otherMachine(QStringLiteral("fedcba9876543210fedcba9876543210"));
  const RelayDeviceIdentity otherDevice(config_, otherMachine, log_);
  RelayAuthService other(config_, otherDevice, clock_, nullptr, log_);
  const auto unknown = QCoro::waitFor(other.ticket());
  ASSERT_FALSE(unknown.has_value());
  // The error is a variant, and std::get throws if it holds something other than the relay's own
  // refusal, so a failed connection cannot pass for one.
  EXPECT_EQ(std::get<RelayAuthError>(unknown.error()).code, QStringLiteral("user_hash_invalid"));
}

TEST_F(RelayEndToEndTest, AnOcrRefusedAsUnauthorisedMakesTheNextOcrFetchANewTicket) {
  platform::FakeWorkspace workspace;
  platform::FakePermissionProbe probe;
  platform::FakeAccessibilityBus bus;
  RelayAccessAdapter access(config_, *service_);
  delivery::DeepContextService ocr(delivery::DeepContextService::Platform{workspace, probe, bus}, &access, nullptr, log_);
  const QByteArray jpeg = "\xff\xd8 not really a picture \xff\xd9";

  // The script covers one request. The first OCR gets this 401, and the second gets the relay's
  // ordinary answer.
  relay_.script(QStringLiteral("/v1/ocr"), {{"status", 401}, {"body", R"({"code":"ticket_invalid","message":"gone"})"}});
  EXPECT_EQ(QCoro::waitFor(ocr.requestOCR(jpeg)), std::nullopt);
  EXPECT_EQ(QCoro::waitFor(ocr.requestOCR(jpeg)), QStringLiteral("fake relay text"));
  // One ticket was fetched for the refused upload and one after it. A ticket kept despite the 401
  // would leave the count at 1.
  EXPECT_EQ(relay_.requests(kTicketPath).size(), 2u);

  const std::vector<QJsonObject> uploads = relay_.requests(QStringLiteral("/v1/ocr"));
  ASSERT_EQ(uploads.size(), 2u);
  const QJsonObject headers = uploads[1].value("headers").toObject();
  EXPECT_EQ(headers.value("Content-Type").toString(), QStringLiteral("image/jpeg"));
  EXPECT_EQ(headers.value("X-Client-Id").toString(), relay_.identity().clientId);
  EXPECT_EQ(headers.value("X-Client-Version").toString(), QStringLiteral("2.1.0 (88)"));
  // Two fetched tickets alone would not show that the new one was used; the differing header does.
  EXPECT_NE(headers.value("Authorization"), uploads[0].value("headers").toObject().value("Authorization"));
  EXPECT_EQ(QByteArray::fromBase64(uploads[1].value("body_b64").toString().toLatin1()), jpeg);
}

}  // namespace
}  // namespace sorvane::online
