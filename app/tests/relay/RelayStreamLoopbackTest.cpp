// The speech stream client on a real websocket against the loopback relay (trusted through SORVANE_RELAY_CA_FILE):
// the audio arrives as the exact LINEAR16 bytes in order, the relay's frames come back, and every way the relay ends
// a connection (close codes, a drop, a refused handshake, nobody listening, an unanswered close) is reported with
// the reason it really had.

#include "src/online/RelaySttStreamClient.h"
#include "src/online/WebSocketSttConnection.h"

#include "../delivery/DeliveryTestSupport.h"
#include "FakeRelay.h"

#include "platform/QtScheduler.h"
#include "platform/fake/FakeSystemLog.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace sorvane::online {
namespace {

using delivery::test::spinUntil;
using test::FakeRelay;
using namespace std::chrono_literals;

// Connects a stream client to a scripted relay and collects what its callbacks report in opens,
// frames and closes. Nothing arrives while a test merely computes, so each step that depends on
// the network is followed by spinUntil, which runs the event loop until a condition holds or its
// time is up. One test follows a whole session from opening to a normal close and then compares
// the relay's record with what was sent. The other runs a table of endings, with a new client and
// clean counters for each row.
const QString kTicket = QStringLiteral("stream-ticket");
const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");

// The stream tests use no ticket service, so the relay is told beforehand which ticket to accept.
// Any other ticket, such as "revoked" in the table below, is refused at the handshake.
FakeRelay::Identity relayIdentity() {
  FakeRelay::Identity identity;
  identity.grantedTickets = {kTicket};
  return identity;
}

class RelayStreamLoopbackTest : public ::testing::Test {
 protected:
  RelayStreamLoopbackTest() { qputenv("SORVANE_RELAY_CA_FILE", relay.caFile().toLocal8Bit()); }
  ~RelayStreamLoopbackTest() override { qunsetenv("SORVANE_RELAY_CA_FILE"); }

  // The port is a parameter so that a row can point the client at a port where nobody listens.
  RelaySttStreamClient::Endpoint endpoint(int port) const {
    return {QUrl(QStringLiteral("wss://127.0.0.1:%1%2").arg(port).arg(kStreamPath)), relay.identity().clientId,
            QStringLiteral("1.0 (1)")};
  }

  // A fresh client; its events go to opens, frames and closes.
  void make() {
    // Reset before each connection, so that a count of one close belongs to the current client
    // alone.
    opens = 0;
    frames.clear();
    closes.clear();
    client = std::make_unique<RelaySttStreamClient>(
        std::make_unique<WebSocketSttConnection>(), scheduler,
        RelaySttStreamClient::Callbacks{
            .onOpen = [this] { ++opens; },
            .onFrame = [this](const SttInboundFrame& frame) { frames.push_back(frame); },
            .onClose = [this](SttCloseReason reason) { closes.push_back(reason); }},
        log);
  }

  FakeRelay relay{relayIdentity()};
  // The scheduler and the log are declared before the client that uses them, so they are destroyed
  // after it.
  platform::QtScheduler scheduler;
  platform::FakeSystemLog log;
  std::unique_ptr<RelaySttStreamClient> client;
  int opens = 0;
  std::vector<SttInboundFrame> frames;
  std::vector<SttCloseReason> closes;
};

TEST_F(RelayStreamLoopbackTest, AudioReachesTheRelayExactlyAndInOrderAndItsFramesComeBack) {
  const QString partial = QStringLiteral(R"({"text":"hello"})");
  const QString final = QStringLiteral(R"({"text":"hello world","is_final":true,"stt_latency_ms":310})");
  // The positions match bytes of audio: 3200 is the first block, 1600 samples of two bytes, and
  // 9600 is all 4800 samples. The partial result thus belongs to the first block and the final one
  // to the end of the speech.
  relay.script(kStreamPath, {{"hold", 0.5},
                             {"steps", QJsonArray{QJsonObject{{"at", 3200}, {"send", partial}},
                                                  QJsonObject{{"at", 9600}, {"send", final}}}}});
  // A glossary-sized vocabulary header: far over a web server's usual 8 KiB.
  const QString vocabulary = QString::fromLatin1(QByteArray(30000, 'v').toBase64());
  make();
  // A false result means that the attempt has started. Whether it succeeds is reported later,
  // through onOpen or onClose.
  ASSERT_FALSE(client->connect(endpoint(relay.port()), kTicket, vocabulary, SttStreamOptions{0.9, 0.5}));
  // A close also ends the wait, so a failed handshake shows at once instead of after 10 s. The
  // next line tells the two apart.
  ASSERT_TRUE(spinUntil([&] { return opens == 1 || !closes.empty(); }, 10s));
  ASSERT_EQ(opens, 1);

  // Three 0.1 s blocks of a tone, then the end of the audio.
  std::vector<float> speech(4800);
  // The peak of 0.6 stays below full scale, so no sample is clipped, and the changing values make
  // lost or swapped blocks visible in the comparison.
  for (size_t i = 0; i < speech.size(); ++i) speech[i] = 0.6f * std::sin(static_cast<float>(i) * 0.07f);
  QByteArray expected;
  for (size_t at = 0; at < speech.size(); at += 1600) {
    const std::span<const float> block(speech.data() + at, 1600);
    client->send(block);
    // The expected bytes come from the same conversion function, applied to the same blocks. What
    // is checked is therefore that they arrive complete and in order, not the conversion itself.
    for (const QByteArray& message : pcm16Frames(block)) expected += message;
  }
  client->sendEndOfStream();
  // Two scripted results and the completion marker that answers the end of the stream.
  ASSERT_TRUE(spinUntil([&] { return frames.size() == 3 || !closes.empty(); }, 10s));
  EXPECT_EQ(frames[0], SttInboundFrame::result("hello", false));
  // The 310 comes from stt_latency_ms. The first frame had no is_final and was read as not final.
  EXPECT_EQ(frames[1], SttInboundFrame::result("hello world", true, 310));
  EXPECT_EQ(frames[2], SttInboundFrame::of(SttInboundFrame::Kind::completionMarker));

  client->close();
  ASSERT_TRUE(spinUntil([&] { return !closes.empty(); }, 10s));
  EXPECT_EQ(closes, std::vector<SttCloseReason>{SttCloseReason::normal});

  EXPECT_EQ(relay.streamAudio(1), expected);
  std::vector<QString> texts, violations;
  for (const QJsonObject& event : relay.streamEvents(1)) {
    if (event.value("kind").toString() == u"text") texts.push_back(event.value("text").toString());
    if (event.value("kind").toString() == u"violation") violations.push_back(event.value("what").toString());
  }
  // The end of the stream is the only text message, sent once; the audio travels as binary
  // messages.
  EXPECT_EQ(texts, std::vector<QString>{QStringLiteral(R"({"type":"eos"})")});
  EXPECT_TRUE(violations.empty());
  const std::vector<QJsonObject> requests = relay.requests(kStreamPath);
  ASSERT_EQ(requests.size(), 1u);
  const QJsonObject headers = requests[0].value("headers").toObject();
  // The delays are written with two decimals: 0.9 becomes "0.90".
  EXPECT_EQ(headers.value("X-Speechmatics-Max-Delay").toString(), QStringLiteral("0.90"));
  EXPECT_EQ(headers.value("X-Speechmatics-End-Of-Utterance-Silence-Trigger").toString(), QStringLiteral("0.50"));
  // The header arrives uncut: 30000 bytes make 40000 characters in base64.
  EXPECT_EQ(headers.value("X-Speechmatics-Additional-Vocab").toString(), vocabulary);
}

TEST_F(RelayStreamLoopbackTest, EveryEndIsReportedOnceWithTheReasonTheRelayMeant) {
  struct Row {
    const char* name;
    QJsonObject script;  // the relay's next connection; empty for none
    bool listening = true;
    QString ticket = kTicket;
    bool closeAfterOpen = false;
    SttCloseReason reported;
  };
  const auto closing = [](int code) { return QJsonObject{{"steps", QJsonArray{QJsonObject{{"close", code}}}}}; };
  // Only the close codes 4001 and 1008 have reasons of their own here. A ticket refused at the
  // handshake is abnormal and not authRejected, since no close code was ever received. A close
  // that we began is normal even when the relay never answers it.
  const Row rows[] = {
      {"relay closes with 4001", closing(4001), true, kTicket, false, SttCloseReason::maxDuration},
      {"relay closes with 1008", closing(1008), true, kTicket, false, SttCloseReason::authRejected},
      {"relay closes with 1001", closing(1001), true, kTicket, false, SttCloseReason::abnormal},
      {"relay drops without a close frame", QJsonObject{{"steps", QJsonArray{QJsonObject{{"drop", true}}}}}, true,
       kTicket, false, SttCloseReason::abnormal},
      {"handshake refused: unknown ticket (401)", {}, true, QStringLiteral("revoked"), false,
       SttCloseReason::abnormal},
      {"handshake refused with 503", QJsonObject{{"status", 503}}, true, kTicket, false, SttCloseReason::abnormal},
      {"nobody listening", {}, false, kTicket, false, SttCloseReason::abnormal},
      {"our close, answered", {}, true, kTicket, true, SttCloseReason::normal},
      {"our close, never answered", QJsonObject{{"ignore_close", true}}, true, kTicket, true,
       SttCloseReason::normal},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows without a script leave the relay to its ordinary behaviour.
    if (!row.script.isEmpty()) relay.script(kStreamPath, row.script);
    make();
    const int port = row.listening ? relay.port() : testkit::LoopbackServer::closedPort();
    // This succeeds even when nobody listens: the failure has to arrive through onClose.
    ASSERT_FALSE(client->connect(endpoint(port), row.ticket, std::nullopt, {}));
    if (row.closeAfterOpen) {
      // Closing before the connection is open would test an abandoned handshake instead of a
      // close.
      ASSERT_TRUE(spinUntil([&] { return opens == 1; }, 10s));
      client->close();
    }
    // Each end comes long before the 60 s handshake limit (a refused handshake must not wait for it).
    ASSERT_TRUE(spinUntil([&] { return !closes.empty(); }, 10s));
    EXPECT_EQ(closes, std::vector<SttCloseReason>{row.reported});
    // The condition is never true, so the event loop runs for the full 100 ms.
    spinUntil([] { return false; }, 100ms);  // a second report would come now
    EXPECT_EQ(closes.size(), 1u);
  }
}

}  // namespace
}  // namespace sorvane::online
