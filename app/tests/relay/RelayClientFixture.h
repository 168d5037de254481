#pragma once
// What the relay clients' loopback tests share: the fake relay trusted through SORVANE_RELAY_CA_FILE, a
// configuration and device identity it accepts, the ticket service over them, an in-memory log, and a wait that
// runs the event loop.

#include "src/online/RelayAuthService.h"
#include "src/online/RelayConfig.h"
#include "src/online/RelayDeviceIdentity.h"

#include "FakeClock.h"
#include "delivery/DeliveryTestSupport.h"
#include "FakeRelay.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace sorvane::online::test {

class FixedIdentity final : public DeviceIdentityService {
 public:
  explicit FixedIdentity(std::optional<QString> hash) : hash_(std::move(hash)) {}
  std::optional<QString> cachedUserHash() const override { return hash_; }

 private:
  std::optional<QString> hash_;
};

using delivery::test::spinUntil;

class RelayClientFixture : public ::testing::Test {
 protected:
  RelayClientFixture()
      : info_({{QStringLiteral("RelayClientId"), kIdentity().clientId},
               {QStringLiteral("RelayBaseHost"), relay_->host()},
               {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("2.3.4")},
               {QStringLiteral("CFBundleVersion"), QStringLiteral("56")}}),
        config_(info_, RelaySecrets{kIdentity().salt, kIdentity().authKey}, log_),
        identity_(userHash()),
        auth_(config_, identity_, clock_, nullptr, log_) {
    qputenv("SORVANE_RELAY_CA_FILE", relay_->caFile().toLocal8Bit());
  }
  ~RelayClientFixture() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  static const FakeRelay::Identity& kIdentity() {
    static const FakeRelay::Identity identity;
    return identity;
  }
  static QString userHash() {
    return RelayDeviceIdentity::userHash(kIdentity().salt, kIdentity().machineId).value();
  }

  // The messages of one category at one level, in order.
  QStringList logged(const QString& category, platform::LogLevel level) const {
    QStringList out;
    for (const auto& record : log_.records())
      if (record.category == category && record.level == level) out << record.message;
    return out;
  }
  QStringList loggedIn(const QString& category) const {
    QStringList out;
    for (const auto& record : log_.records())
      if (record.category == category) out << record.message;
    return out;
  }

  // Waits until the relay has logged `count` requests to `path`.
  bool waitForRequests(const QString& path, size_t count) {
    return spinUntil([&] { return relay_->requests(path).size() >= count; });
  }

  std::unique_ptr<FakeRelay> relay_ = std::make_unique<FakeRelay>();
  FakeClock clock_{QDateTime::currentDateTimeUtc()};  // the relay checks the signature against its own clock
  platform::FakeSystemLog log_;
  platform::FakeBundleInfo info_;
  RelayConfig config_;
  FixedIdentity identity_;
  RelayAuthService auth_;
};

}  // namespace sorvane::online::test
