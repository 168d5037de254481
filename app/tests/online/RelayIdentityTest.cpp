// The device user hash and the client signature.

#include "src/online/ClientAuthSigner.h"
#include "src/online/RelayDeviceIdentity.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeMachineIdentity.h"
#include "platform/fake/FakeSystemLog.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace sorvane::online {
namespace {

using platform::FakeBundleInfo;
using platform::FakeMachineIdentity;
using platform::FakeSystemLog;
using platform::LogLevel;

// Checks the device hash and the client signature against independently known values, then the
// objects that take their inputs from a RelayConfig. The hash is SHA-256 over salt and machine id;
// the signature is an HMAC over client id, hash and minute. Both are optional results, and a
// missing input gives none instead of a value computed from what is left. The dictionary built
// here supplies client id and host, so the secrets a test adds decide whether the config is
// complete and whether it can sign.
FakeBundleInfo completeBundle() {
  return FakeBundleInfo({{QStringLiteral("RelayClientId"), QStringLiteral("abc")},
                         {QStringLiteral("RelayBaseHost"), QStringLiteral("relay.example.com")}});
}

TEST(RelayDeviceIdentityTest, HashOfSaltThenMachineIdAsLowerCaseHex) {
  // Salt and id are joined directly, with no separator, and the expected value is computed from
  // that one literal.
  const QString expected = QString::fromLatin1(
      QCryptographicHash::hash("pepper0123456789abcdef0123456789abcdef", QCryptographicHash::Sha256).toHex());
  const std::optional<QString> hash =
      RelayDeviceIdentity::userHash(QStringLiteral("pepper"), QStringLiteral("0123456789abcdef0123456789abcdef"));
  EXPECT_EQ(hash, expected);
  ASSERT_EQ(hash->size(), 64);
  EXPECT_EQ(*hash, hash->toLower());
  // The id is hashed as given, without changing its case, so one machine must report its id in one
  // spelling to keep its hash.
  EXPECT_NE(RelayDeviceIdentity::userHash(QStringLiteral("pepper"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF")),
            hash);
  // Hashing the remaining part alone would still give 64 plausible digits, so an empty salt or id
  // is turned into no value.
  EXPECT_EQ(RelayDeviceIdentity::userHash(QString(), QStringLiteral("id")), std::nullopt);
  EXPECT_EQ(RelayDeviceIdentity::userHash(QStringLiteral("s"), QString()), std::nullopt);
}

TEST(RelayDeviceIdentityTest, NoHashWhenIncompleteOrTheMachineIdIsUnreadable) {
  const FakeBundleInfo info = completeBundle();
  {
    FakeSystemLog log;
    const RelayConfig config(info, RelaySecrets{QStringLiteral("pepper"), std::nullopt}, log);
    // By default this fake has a machine id, so the hash can be expected to match a direct
    // computation.
    const FakeMachineIdentity machine;
    const RelayDeviceIdentity identity(config, machine, log);
    EXPECT_EQ(identity.cachedUserHash(),
              RelayDeviceIdentity::userHash(QStringLiteral("pepper"), *machine.machineId()));
    EXPECT_TRUE(log.messages(LogLevel::Default).isEmpty());
  }
  {
    FakeSystemLog log;
    const RelayConfig config(info, RelaySecrets{}, log);  // placeholder salt
    const FakeMachineIdentity machine;
    const RelayDeviceIdentity identity(config, machine, log);
    EXPECT_EQ(identity.cachedUserHash(), std::nullopt);
    // Completeness is checked first: with the placeholder salt the machine id is not even read.
    EXPECT_EQ(machine.reads.load(), 0);
    EXPECT_EQ(log.messages(LogLevel::Default),
              QStringList{"Relay config incomplete — user_hash unavailable (usage statistics will not be sent)"});
  }
  {
    FakeSystemLog log;
    const RelayConfig config(info, RelaySecrets{QStringLiteral("pepper"), std::nullopt}, log);
    // The config is complete this time, so the missing id is the sole reason for the empty hash,
    // and it is logged at the error level.
    const FakeMachineIdentity machine(std::nullopt);
    const RelayDeviceIdentity identity(config, machine, log);
    EXPECT_EQ(identity.cachedUserHash(), std::nullopt);
    EXPECT_EQ(log.messages(LogLevel::Error), QStringList{"Failed to obtain the machine id — user_hash unavailable"});
  }
}

TEST(ClientAuthSignerTest, HmacSha256MatchesRfc4231) {
  // RFC 4231 test cases 1, 2 and 6 (HMAC-SHA-256).
  EXPECT_EQ(ClientAuthSigner::hmacSha256Hex(QByteArray(20, '\x0b'), "Hi There"),
            QStringLiteral("b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"));
  EXPECT_EQ(ClientAuthSigner::hmacSha256Hex("Jefe", "what do ya want for nothing?"),
            QStringLiteral("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
  // At 131 bytes the key exceeds SHA-256's block of 64, so HMAC first replaces it with its own
  // hash.
  EXPECT_EQ(ClientAuthSigner::hmacSha256Hex(QByteArray(131, '\xaa'),
                                            "Test Using Larger Than Block-Size Key - Hash Key First"),
            QStringLiteral("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));
}

TEST(ClientAuthSignerTest, SignsClientIdHashAndMinuteWhileAKeyIsConfigured) {
  // The minute is rounded down: 1740000059900 / 60000 is about 29000000.998 and gives 29000000.
  // The next line is 100 ms later and starts the new minute.
  EXPECT_EQ(ClientAuthSigner::minuteOf(QDateTime::fromMSecsSinceEpoch(1740000059900, QTimeZone::utc())), 29000000);
  EXPECT_EQ(ClientAuthSigner::minuteOf(QDateTime::fromMSecsSinceEpoch(1740000060000, QTimeZone::utc())), 29000001);

  FakeSystemLog log;
  const FakeBundleInfo info = completeBundle();
  const RelayConfig config(info, RelaySecrets{QStringLiteral("s"), QStringLiteral("secret-key")}, log);
  // Exactly the start of minute 29000000, so adding 59 s stays inside it and adding 60 s leaves
  // it.
  const QDateTime t = QDateTime::fromMSecsSinceEpoch(1740000000000, QTimeZone::utc());
  const std::optional<QString> first = ClientAuthSigner::signature(config, QStringLiteral("h"), t);
  // The signed text is client id, hash and minute joined with bars; changing the order or the
  // separator changes the signature.
  EXPECT_EQ(first, ClientAuthSigner::hmacSha256Hex("secret-key", "abc|h|29000000"));
  EXPECT_EQ(ClientAuthSigner::signature(config, QStringLiteral("h"), t.addSecs(59)), first);
  EXPECT_NE(ClientAuthSigner::signature(config, QStringLiteral("h"), t.addSecs(60)), first);

  // Without a key there is no signature at all, not one made with an empty key.
  const RelayConfig keyless(info, RelaySecrets{QStringLiteral("s"), std::nullopt}, log);
  EXPECT_EQ(ClientAuthSigner::signature(keyless, QStringLiteral("h"), t), std::nullopt);
}

}  // namespace
}  // namespace sorvane::online
