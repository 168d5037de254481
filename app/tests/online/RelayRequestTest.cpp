// How every relay request is built, without sending one, and the machine id the device hash is made from.

#include "src/online/RelayRequest.h"

#include "platform/linux/SystemdMachineIdentity.h"

#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane::online {
namespace {

// Examines request objects and TLS settings without any network traffic, then reads the id of the
// machine the tests run on. The request test fixes what the relay sees, including the order of the
// headers and how the base URL is joined to the path. The TLS test sets an environment variable
// around a single call to tlsConfiguration(), because that setting belongs to the whole process.
TEST(RelayRequestTest, APostToThePathWithTheHeadersInOrderNoRedirectNoCacheNoCookies) {
  const QNetworkRequest request = RelayRequest::withTicket(
      QUrl(QStringLiteral("https://relay.example.com:8443/base/")), QStringLiteral("client-a"),
      QStringLiteral("1.4.2 (57)"), QStringLiteral("/v1/ocr"), "image/jpeg", QStringLiteral("tkt"),
      std::chrono::seconds(22));
  // The base ends in a slash and the path begins with one, yet a single slash joins them, and the
  // base's own path is kept.
  EXPECT_EQ(request.url().toString(), QStringLiteral("https://relay.example.com:8443/base/v1/ocr"));
  EXPECT_EQ(request.rawHeaderList(),
            (QList<QByteArray>{"Content-Type", "Authorization", "X-Client-Id", "X-Client-Version"}));
  EXPECT_EQ(request.rawHeader("Authorization"), "Bearer tkt");
  EXPECT_EQ(request.rawHeader("X-Client-Version"), "1.4.2 (57)");
  // The 22 s passed in, expressed in milliseconds.
  EXPECT_EQ(request.transferTimeout(), 22000);
  EXPECT_EQ(request.attribute(QNetworkRequest::RedirectPolicyAttribute).toInt(), QNetworkRequest::ManualRedirectPolicy);
  EXPECT_EQ(request.attribute(QNetworkRequest::CacheLoadControlAttribute).toInt(), QNetworkRequest::AlwaysNetwork);
  EXPECT_FALSE(request.attribute(QNetworkRequest::CacheSaveControlAttribute).toBool());
  EXPECT_EQ(request.attribute(QNetworkRequest::CookieLoadControlAttribute).toInt(), QNetworkRequest::Manual);
  EXPECT_EQ(request.attribute(QNetworkRequest::CookieSaveControlAttribute).toInt(), QNetworkRequest::Manual);
  // Asked for explicitly, since Qt's default is AutoVerifyPeer.
  EXPECT_EQ(request.sslConfiguration().peerVerifyMode(), QSslSocket::VerifyPeer);
}

// (That the file's authority is trusted is shown end to end against the loopback relay.)
TEST(RelayRequestTest, AnUnreadableCaFileLeavesTheSystemAuthoritiesAndVerification) {
  // Counted before the variable is set, as the baseline for the unreadable file.
  const qsizetype system = RelayRequest::tlsConfiguration().caCertificates().size();
  QTemporaryDir dir;
  qputenv("SORVANE_RELAY_CA_FILE", dir.filePath(QStringLiteral("none.pem")).toLocal8Bit());
  const QSslConfiguration tls = RelayRequest::tlsConfiguration();
  // Cleared before the checks so that later tests do not inherit it.
  qunsetenv("SORVANE_RELAY_CA_FILE");
  EXPECT_EQ(tls.caCertificates().size(), system);
  EXPECT_EQ(tls.peerVerifyMode(), QSslSocket::VerifyPeer);
}

TEST(SystemdMachineIdentityTest, ThirtyTwoLowerCaseHexDigitsWhenTheSystemHasAnId) {
  const std::optional<QString> id = platform::SystemdMachineIdentity().machineId();
  // Having no machine id is a legitimate state of a system, for instance in a container, so the
  // test is skipped instead of failing.
  if (!id) GTEST_SKIP() << "this system has no machine id";
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{32}$")).match(*id).hasMatch()) << id->toStdString();
  // A second, new object must read the same id, because the user hash is derived from it and would
  // otherwise change between runs.
  EXPECT_EQ(platform::SystemdMachineIdentity().machineId(), id);
}

}  // namespace
}  // namespace sorvane::online
