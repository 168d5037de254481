// The relay configuration from the information dictionary and the secrets, and where the secrets come from.

#include "src/online/RelayConfig.h"
#include "src/online/RelaySecrets.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace sorvane::online {
namespace {

using platform::FakeBundleInfo;
using platform::FakeSystemLog;
using platform::LogLevel;

// Builds configurations from a faked information dictionary and given secrets, then compares URLs,
// completeness and log lines. Missing values do not make construction fail: they are replaced by
// fallbacks and reported in the log, so the tests look at both. Loading the secrets is tested
// separately, with a temporary directory as the install tree and an environment passed in as an
// object, so variables of the running process play no part. The two values here are distinctive
// enough to be searched for in the log afterwards.
const RelaySecrets kSecrets{QStringLiteral("salt-0123"), QStringLiteral("key-4567")};

// The defaults describe a complete setup, so a test names just what it changes. Version "1.4.2"
// and build "57" are joined to "1.4.2 (57)" by the config.
FakeBundleInfo bundle(const QString& host, const QString& clientId = QStringLiteral("client-a"),
                      const QString& env = QStringLiteral("staging")) {
  return FakeBundleInfo({{QStringLiteral("RelayEnv"), env},
                         {QStringLiteral("RelayClientId"), clientId},
                         {QStringLiteral("RelayBaseHost"), host},
                         {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.4.2")},
                         {QStringLiteral("CFBundleVersion"), QStringLiteral("57")}});
}

TEST(RelayConfigTest, HostClientIdAndSaltDecideIncompletenessAndTheUrls) {
  // Incompleteness and error lines are separate expectations. The client id "unknown" is
  // incomplete without an error line, and a missing client-auth key causes neither.
  struct Case {
    const char* name;
    QString host;
    QString clientId;
    RelaySecrets secrets;
    QString baseUrl;
    QString streamUrl;
    bool incomplete;
    QStringList errors;
  };
  const QString devMissing = QStringLiteral("RelayBaseHost is not configured — falling back to http://127.0.0.1:8080");
  // A usable host gives https and wss, while the local fallback gives http and ws; the stream path
  // is the same. A build variable left as "$(...)" counts as missing instead of being taken for a
  // host name, and so does a host containing a space.
  const Case cases[] = {
      {"configured", "relay.example.com", "client-a", kSecrets, "https://relay.example.com",
       "wss://relay.example.com/v1/speechmatics/stream", false, {}},
      {"port kept", "relay.example.com:8443", "client-a", kSecrets, "https://relay.example.com:8443",
       "wss://relay.example.com:8443/v1/speechmatics/stream", false, {}},
      {"unexpanded variable", "$(RELAY_BASE_HOST)", "client-a", kSecrets, "http://127.0.0.1:8080",
       "ws://127.0.0.1:8080/v1/speechmatics/stream", true, {devMissing}},
      {"not a URL", "relay example.com", "client-a", kSecrets, "http://127.0.0.1:8080",
       "ws://127.0.0.1:8080/v1/speechmatics/stream", true, {devMissing}},
      {"empty client id", "relay.example.com", "", kSecrets, "https://relay.example.com",
       "wss://relay.example.com/v1/speechmatics/stream", true,
       {"RelayClientId is not configured — client_id falls back to unknown"}},
      {"client id the word unknown", "relay.example.com", "unknown", kSecrets, "https://relay.example.com",
       "wss://relay.example.com/v1/speechmatics/stream", true, {}},
      {"no salt", "relay.example.com", "client-a", RelaySecrets{std::nullopt, QStringLiteral("k")},
       "https://relay.example.com", "wss://relay.example.com/v1/speechmatics/stream", true,
       {"user_hash salt (RELAY_USER_HASH_SALT) is not configured — usage statistics will NOT be sent. Run "
        "scripts/sync-relay-secrets <env>"}},
      {"no client-auth key: still complete", "relay.example.com", "client-a",
       RelaySecrets{QStringLiteral("s"), std::nullopt}, "https://relay.example.com",
       "wss://relay.example.com/v1/speechmatics/stream", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new log per row, because the error list is compared as a whole and must not hold lines of
    // earlier rows.
    FakeSystemLog log;
    const FakeBundleInfo info = bundle(c.host, c.clientId);
    const RelayConfig config(info, c.secrets, log);
    EXPECT_EQ(config.isIncomplete(), c.incomplete);
    EXPECT_EQ(config.baseUrl().toString(), c.baseUrl);
    EXPECT_EQ(config.streamUrl().toString(), c.streamUrl);
    // With the reads above, the base URL is asked for at least four times, yet one error line is
    // expected. The casts to void discard the results on purpose.
    for (int i = 0; i < 3; ++i) (void)config.baseUrl(), (void)config.clientId(), (void)config.userHashSalt();
    EXPECT_EQ(log.messages(LogLevel::Error), c.errors);  // each missing member once, however often read
  }
}

TEST(RelayConfigTest, VersionAndSummaryNeverShowTheSecrets) {
  FakeSystemLog log;
  // The port is there to show that the summary prints the host name alone.
  const FakeBundleInfo info = bundle(QStringLiteral("relay.example.com:8443"));
  const RelayConfig config(info, kSecrets, log);
  EXPECT_EQ(config.clientVersion(), QStringLiteral("1.4.2 (57)"));
  config.logSummary();
  EXPECT_EQ(log.messages(LogLevel::Info),
            QStringList{"Relay config: env=staging client_id=client-a host=relay.example.com salt=configured "
                        "client_auth=configured"});

  // No dictionary entries and no secrets, which brings out the fallbacks together.
  FakeSystemLog bare;
  const FakeBundleInfo empty;
  const RelayConfig missing(empty, RelaySecrets{}, bare);
  EXPECT_EQ(missing.clientVersion(), QStringLiteral("0.0.0 (0)"));
  // A missing salt yields a placeholder, not an empty value, so a caller has to ask isIncomplete()
  // to tell. The client-auth key has no placeholder, because requests may go unsigned.
  EXPECT_EQ(missing.userHashSalt(), RelayConfig::kPlaceholderSalt);
  EXPECT_EQ(missing.clientAuthKey(), std::nullopt);
  missing.logSummary();
  EXPECT_EQ(bare.messages(LogLevel::Info),
            QStringList{"Relay config: env=unknown client_id=unknown host=127.0.0.1 salt=MISSING client_auth=MISSING"});
  EXPECT_EQ(bare.messages(LogLevel::Error).size(), 5);  // every member's line once, before the summary

  // The summary reports a missing key although the configuration still counts as complete without
  // it.
  FakeSystemLog keyless;
  const RelayConfig noKey(info, RelaySecrets{QStringLiteral("s"), std::nullopt}, keyless);
  noKey.logSummary();
  EXPECT_TRUE(keyless.messages(LogLevel::Info).value(0).endsWith("salt=configured client_auth=MISSING"));
  // This is the log of the config that was given kSecrets, hence the one to search.
  for (const auto& record : log.records()) {
    EXPECT_FALSE(record.message.contains(QStringLiteral("salt-0123")));
    EXPECT_FALSE(record.message.contains(QStringLiteral("key-4567")));
  }
}

TEST(RelayConfigTest, UnscrambleXorsWithTheRepeatedMask) {
  // Either part being empty gives no value; an empty mask could not be repeated over the data at
  // all.
  EXPECT_EQ(RelayConfig::unscramble({}, "k"), std::nullopt);
  EXPECT_EQ(RelayConfig::unscramble("abc", {}), std::nullopt);
  const QByteArray mask("\x01\x02", 2);
  // Five bytes against a mask of two, so the mask restarts and the last byte meets 0x01 again. XOR
  // undoes itself, which is why masking here is the same operation as unmasking: 's' 0x73 becomes
  // 0x72 and returns to 0x73.
  QByteArray data("salt!");
  for (qsizetype i = 0; i < data.size(); ++i) data[i] = static_cast<char>(data[i] ^ mask[i % 2]);
  EXPECT_EQ(RelayConfig::unscramble(data, mask), QStringLiteral("salt!"));
  // The zero mask leaves 0xff as it is. That byte is not valid UTF-8 and decodes to one
  // replacement character instead of failing. The explicit length is needed because a zero byte
  // would otherwise end the literal.
  EXPECT_EQ(RelayConfig::unscramble(QByteArray("\xff", 1), QByteArray("\x00", 1)), QString(QChar(0xFFFD)));
}

TEST(RelaySecretsTest, EnvironmentFirstThenTheInstallTreeFileThenNone) {
  QTemporaryDir dir;
  FakeSystemLog log;
  const platform::Logger logger(QStringLiteral("RelayConfig"), log);
  // A default-constructed environment is empty; it does not copy the variables of this process.
  QProcessEnvironment none;
  // No file yet: the result is empty and, as the check for an empty log further down confirms,
  // this is not reported as an error.
  EXPECT_EQ(RelaySecrets::load(none, dir.path(), logger).userHashSalt, std::nullopt);

  // "salt" and "key!" masked with 0x01 0x02.
  auto masked = [](const QByteArray& plain) {
    // Produces the file's form, hex text of the masked bytes: "salt" becomes 72 63 6d 76.
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i) out[i] = static_cast<char>(out[i] ^ (i % 2 == 0 ? 1 : 2));
    return out.toHex();
  };
  QFile file(dir.filePath(RelaySecrets::kFileName));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"mask":"0102","user_hash_salt":")" + masked("salt") + R"(","client_auth_key":")" + masked("key!") +
             "\"}");
  // Closing flushes the buffered text, without which the load could see an empty or partial file.
  file.close();
  RelaySecrets fromFile = RelaySecrets::load(none, dir.path(), logger);
  EXPECT_EQ(fromFile.userHashSalt, QStringLiteral("salt"));
  EXPECT_EQ(fromFile.clientAuthKey, QStringLiteral("key!"));

  QProcessEnvironment env;
  env.insert(QStringLiteral("RELAY_USER_HASH_SALT"), QStringLiteral("env-salt"));
  // Each secret is looked up on its own: the salt comes from the environment while the key is
  // still taken from the file.
  RelaySecrets mixed = RelaySecrets::load(env, dir.path(), logger);
  EXPECT_EQ(mixed.userHashSalt, QStringLiteral("env-salt"));
  EXPECT_EQ(mixed.clientAuthKey, QStringLiteral("key!"));
  EXPECT_TRUE(log.records().empty());

  // Unlike an absent file, one that is present but not JSON is logged as an error; the secrets are
  // then empty as before.
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{not json");
  file.close();
  EXPECT_EQ(RelaySecrets::load(none, dir.path(), logger).userHashSalt, std::nullopt);
  ASSERT_EQ(log.messages(LogLevel::Error).size(), 1);
  EXPECT_TRUE(log.messages(LogLevel::Error)[0].startsWith(QStringLiteral("Cannot read ") + file.fileName()));
}

}  // namespace
}  // namespace sorvane::online
