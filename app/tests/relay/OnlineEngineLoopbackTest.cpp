// The online engine end to end against the loopback relay, on real sockets: a ticket from the ticket service, the
// stream, a reconnect on 4001 with the cached ticket and the gap's audio on the new socket, and a revoked ticket
// (1008) that the next session replaces.

#include "src/online/OnlineSpeechEngine.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/RelayTicketSource.h"

#include "../delivery/DeliveryTestSupport.h"
#include "FakeClock.h"
#include "FakeRelay.h"

#include "platform/QtScheduler.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <vector>

namespace sorvane::online {
namespace {

using delivery::test::spinUntil;
using test::FakeRelay;
using namespace std::chrono_literals;

// Default values, the same ones the relay fixture below is started with, so client and relay agree
// on salt, key and machine.
const FakeRelay::Identity kRelay;
const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");

// Gives the hash derived from the relay's own salt and machine id, so a ticket request is made for
// a device the relay can check.
class KnownDevice final : public DeviceIdentityService {
 public:
  std::optional<QString> cachedUserHash() const override {
    return RelayDeviceIdentity::userHash(kRelay.salt, kRelay.machineId).value();
  }
};

class OnlineEngineLoopbackTest : public ::testing::Test {
 protected:
  // The relay member is already running when this body is entered, which is when its certificate
  // file can be named. The variable is process-wide, so the destructor removes it for the tests
  // that follow.
  OnlineEngineLoopbackTest() { qputenv("SORVANE_RELAY_CA_FILE", relay.caFile().toLocal8Bit()); }
  ~OnlineEngineLoopbackTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  void stream() {
    // A failed ASSERT leaves just this helper, not the test that called it.
    ASSERT_TRUE(engine.startStreaming(0, SttStreamOptions{}, [this](EngineStreamEvent event) {
      events.push_back(std::move(event));
    }));
  }
  // Compares the whole notice, flag included: a search for ended with true does not match an ended
  // notice with false.
  bool has(EngineNotice notice) const {
    return std::find(events.begin(), events.end(), EngineStreamEvent{notice}) != events.end();
  }
  size_t connections() const {
    size_t opened = 0;
    for (const QJsonObject& event : relay.streamEvents()) opened += event.value("kind").toString() == u"open";
    return opened;
  }

  // The order of the members matters: info asks the relay for its address, and config, auth,
  // tickets and engine are each built on members above them.
  FakeRelay relay;
  FakeClock clock{QDateTime::currentDateTimeUtc()};
  platform::FakeSystemLog log;
  platform::FakeBundleInfo info{{{"RelayClientId", kRelay.clientId}, {"RelayBaseHost", relay.host()}}};
  RelayConfig config{info, RelaySecrets{kRelay.salt, kRelay.authKey}, log};
  KnownDevice device;
  RelayAuthService auth{config, device, clock, nullptr, log};
  RelayTicketSource tickets{auth};
  platform::QtScheduler scheduler;
  OnlineSpeechEngine engine{config, tickets, scheduler, {}, log};
  std::vector<EngineStreamEvent> events;
};

TEST_F(OnlineEngineLoopbackTest, A4001CloseReconnectsWithTheCachedTicketAndTheGapAudioGoesToTheNewSocket) {
  relay.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{{"at", 6400}, {"close", 4001}}}}});
  stream();
  const engine::AudioSamples block(1600, 0.3f);  // 0.1 s
  for (int i = 0; i < 4; ++i) {
    engine.sendAudio(block);
    // The condition never holds, so this is a 20 ms pause between blocks that gives the sockets
    // time to work.
    spinUntil([] { return false; }, 20ms);
  }
  ASSERT_TRUE(spinUntil([&] { return has({EngineNotice::Kind::reconnecting}); }, 10s));
  engine.sendAudio(engine::AudioSamples(1600, 0.6f));  // the gap: kept until the new socket opens
  engine.finishStreaming();
  EXPECT_TRUE(QCoro::waitFor(engine.waitForCompletion()));
  EXPECT_EQ(connections(), 2u);
  // Two connections but one ticket request: the reconnect used the cached ticket.
  EXPECT_EQ(relay.requests(RelayAuthService::kTicketPath).size(), 1u);
  const QByteArray second = relay.streamAudio(2);
  // The gap is louder than the blocks before it, 19660 against 9830 as 16-bit samples, so its
  // bytes cannot be mistaken for theirs. The check is on the end of the stream, which leaves room
  // for earlier audio sent ahead of it.
  const QByteArray gap = pcm16Frames(std::vector<float>(1600, 0.6f)).join();
  EXPECT_TRUE(second.endsWith(gap));
  EXPECT_FALSE(has({EngineNotice::Kind::unavailable}));
  EXPECT_FALSE(has({EngineNotice::Kind::ended, true}));
}

TEST_F(OnlineEngineLoopbackTest, ARevokedTicketEndsTheSessionWithAnErrorAndTheNextSessionFetchesANewOne) {
  relay.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{{"close", 1008}}}}});
  stream();
  ASSERT_TRUE(spinUntil([&] { return !events.empty(); }, 10s));
  // Comparing the full list also shows that no reconnecting notice came before the end.
  const std::vector<EngineStreamEvent> userFacingEnd{EngineStreamEvent{EngineNotice{EngineNotice::Kind::ended, true}}};
  EXPECT_EQ(events, userFacingEnd);
  stream();
  ASSERT_TRUE(spinUntil([&] { return connections() == 2; }, 10s));
  // The second request shows that the refused ticket was dropped from the cache rather than tried
  // again.
  EXPECT_EQ(relay.requests(RelayAuthService::kTicketPath).size(), 2u);
  // This session was never finished, so it is ended here before the fixture is torn down.
  engine.abortStreaming();
}

}  // namespace
}  // namespace sorvane::online
