/*
 * Drives a RelaySttStreamClient with a scripted connection, a manual scheduler and a fake log, and
 * checks its handshake request, the audio and text it sends, the frames it passes on and how it
 * reports its end. The client owns the connection, while the fixture keeps a raw pointer for
 * raising socket events and a shared record that stays readable after the connection is gone. Time
 * moves through scheduler.advance(), so limits of 2 s and 60 s are checked to the millisecond
 * without waiting. A client accepts one connect(), so each further connection needs a new client.
 */
#include "src/online/RelaySttStreamClient.h"

#include "ScriptedSttConnection.h"

#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/ManualScheduler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace sorvane::online {
namespace {

using namespace std::chrono_literals;

class RelaySttStreamClientTest : public ::testing::Test {
 protected:
  RelaySttStreamClientTest() { make(); }

  // Builds a client on the current `socket` and points `wire` at its connection, taken before the
  // move hands ownership over. The old client is destroyed during the assignment, after the new
  // one exists, so a test that checks `destroyed` must put a fresh record in `socket` first;
  // otherwise the old connection's destructor marks the record that the new one shares. The
  // counters, lists and log carry on from before.
  void make() {
    auto connection = std::make_unique<ScriptedSttConnection>(socket);
    wire = connection.get();
    client = std::make_unique<RelaySttStreamClient>(
        std::move(connection), scheduler,
        RelaySttStreamClient::Callbacks{
            .onOpen = [this] { ++opens; },
            .onFrame = [this](const SttInboundFrame& frame) { frames.push_back(frame); },
            .onClose = [this](SttCloseReason reason) { closes.push_back(reason); }},
        log);
  }

  // Passes the client's answer through: no value means that the connection attempt was accepted,
  // which is why the tests read ASSERT_FALSE(connect()).
  std::optional<SttStreamError> connect(const std::optional<QString>& vocab = std::nullopt,
                                        SttStreamOptions options = {}) {
    return client->connect(endpoint, QStringLiteral("tkt-1"), vocab, options);
  }

  QStringList infoLines() const { return log.messages(platform::LogLevel::Info); }

  RelaySttStreamClient::Endpoint endpoint{QUrl(QStringLiteral("wss://relay.example/v1/speechmatics/stream")),
                                          QStringLiteral("sorvane-linux"), QStringLiteral("1.2 (34)")};
  platform::ManualScheduler scheduler;
  platform::FakeSystemLog log;
  std::shared_ptr<ScriptedSttConnectionLog> socket = std::make_shared<ScriptedSttConnectionLog>();
  ScriptedSttConnection* wire = nullptr;  // valid while the client holds it
  std::unique_ptr<RelaySttStreamClient> client;
  int opens = 0;
  std::vector<SttInboundFrame> frames;
  std::vector<SttCloseReason> closes;
};

TEST_F(RelaySttStreamClientTest, HandshakeRequestCarriesTheHeadersInOrderAndTheOptionsWithTwoDecimals) {
  ASSERT_FALSE(connect(QStringLiteral("dm9jYWI="), SttStreamOptions{0.9, 0.5}));
  ASSERT_TRUE(socket->opened);
  const QNetworkRequest& request = *socket->opened;
  EXPECT_EQ(request.url(), endpoint.streamUrl);
  EXPECT_EQ(request.transferTimeout(), 60000);
  const QByteArrayList expected = {"Authorization", "X-Client-Id", "X-Client-Version", "X-Audio-Sample-Rate",
                                   "X-Audio-Encoding", "X-Speechmatics-Additional-Vocab", "X-Speechmatics-Max-Delay",
                                   "X-Speechmatics-End-Of-Utterance-Silence-Trigger"};
  EXPECT_EQ(request.rawHeaderList(), expected);
  EXPECT_EQ(request.rawHeader("Authorization"), "Bearer tkt-1");
  EXPECT_EQ(request.rawHeader("X-Client-Id"), "sorvane-linux");
  EXPECT_EQ(request.rawHeader("X-Client-Version"), "1.2 (34)");
  EXPECT_EQ(request.rawHeader("X-Audio-Sample-Rate"), "16000");
  EXPECT_EQ(request.rawHeader("X-Audio-Encoding"), "LINEAR16");
  EXPECT_EQ(request.rawHeader("X-Speechmatics-Additional-Vocab"), "dm9jYWI=");
  EXPECT_EQ(request.rawHeader("X-Speechmatics-Max-Delay"), "0.90");
  EXPECT_EQ(request.rawHeader("X-Speechmatics-End-Of-Utterance-Silence-Trigger"), "0.50");
  // The same 0.9 is written as 0.90 in the header and as 0.900000s in the log. Comparing the
  // complete list also shows that the ticket is not logged at info level.
  EXPECT_EQ(infoLines(), (QStringList{"STT max delay: 0.900000s", "STT end-of-utterance trigger: 0.500000s",
                                      "STT stream connecting (client_id=sorvane-linux)"}));
}

TEST_F(RelaySttStreamClientTest, WithoutVocabularyOrOptionsOnlyTheFiveFixedHeadersAreSent) {
  ASSERT_FALSE(connect());
  EXPECT_EQ(socket->opened->rawHeaderList(), (QByteArrayList{"Authorization", "X-Client-Id", "X-Client-Version",
                                                             "X-Audio-Sample-Rate", "X-Audio-Encoding"}));
}

TEST_F(RelaySttStreamClientTest, AClientConnectsOnlyOnce) {
  ASSERT_FALSE(connect());
  // The refused second call leaves the first attempt alone: its connected event still arrives,
  // once.
  EXPECT_EQ(connect(), SttStreamError::alreadyUsed);
  wire->connected();
  EXPECT_EQ(opens, 1);

  make();
  // An abort before any connect also uses the client up.
  client->abort();
  EXPECT_EQ(connect(), SttStreamError::alreadyUsed);
}

TEST_F(RelaySttStreamClientTest, AudioAndEndOfStreamGoOutOnlyWhileThereIsAConnection) {
  // Each float becomes a 16-bit sample, so 12801 samples make 25602 bytes: one frame of 25600
  // bytes (12800 samples) and one of 2 bytes. The odd sample shows that the remainder is sent and
  // not held back.
  const std::vector<float> block(12801, 0.5f);
  client->send(block);
  client->sendEndOfStream();
  EXPECT_TRUE(socket->binary.isEmpty());
  EXPECT_TRUE(socket->text.isEmpty());

  ASSERT_FALSE(connect());
  client->send(block);  // during the handshake: handed to the socket
  wire->connected();
  client->sendEndOfStream();
  ASSERT_EQ(socket->binary.size(), 2);
  EXPECT_EQ(socket->binary[0].size(), 25600);
  EXPECT_EQ(socket->binary[1].size(), 2);
  EXPECT_EQ(socket->text, QStringList{QStringLiteral(R"({"type":"eos"})")});
  EXPECT_TRUE(infoLines().contains("STT stream eos sent"));

  socket->sendFailure = QStringLiteral("socket gone");
  client->send(block);
  client->sendEndOfStream();
  // The block is again two frames and each failure is logged, so the first failure does not stop
  // the second frame. The end of stream logs once, at error level.
  EXPECT_EQ(log.messages(platform::LogLevel::Debug).count("STT frame send failed: socket gone"), 2);
  EXPECT_EQ(log.messages(platform::LogLevel::Error), QStringList{"STT eos send failed: socket gone"});
  EXPECT_TRUE(closes.empty());  // a failed send does not end the connection

  socket->sendFailure.reset();
  // The client drops the connection when it hears this, so `wire` dangles from here on and the
  // rest goes through `client` and the shared record.
  wire->disconnected();
  const qsizetype sent = socket->binary.size();
  client->send(block);
  client->sendEndOfStream();
  EXPECT_EQ(socket->binary.size(), sent);
  EXPECT_EQ(socket->text.size(), 1);
}

TEST_F(RelaySttStreamClientTest, TextFramesReachOnFrameExceptIgnoredOnesUntilTheEnd) {
  ASSERT_FALSE(connect());
  wire->connected();
  wire->textMessage(R"({"text":"hel"})");
  wire->textMessage("not json");
  wire->textMessage(R"({"type":"keepalive"})");
  wire->textMessage(R"({"text":"hello","is_final":true,"stt_latency_ms":420})");
  wire->textMessage(R"({"type":"eos"})");
  // Five messages give three frames: the unparsable one and the keepalive are skipped without
  // ending the connection. A result without is_final counts as partial, and the eos message
  // arrives as a completion marker.
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], SttInboundFrame::result("hel", false));
  EXPECT_EQ(frames[1], SttInboundFrame::result("hello", true, 420));
  EXPECT_EQ(frames[2], SttInboundFrame::of(SttInboundFrame::Kind::completionMarker));
}

// One step of a scripted connection's life.
struct Step {
  enum Kind { connect, connected, peerClose, aboutToClose, disconnected, error, close, abort, wait } kind;
  int value = 0;  // peerClose: the close code the socket reports; wait: milliseconds
};

// One ending, played step by step. An empty `reported` means that nothing was reported by the time
// the steps ran out, which the rows stopping 1 ms before a limit rely on.
struct EndRow {
  const char* name;
  std::vector<Step> steps;
  std::vector<SttCloseReason> reported;
  const char* logLine;  // the close line, or nullptr when none is written
};

TEST_F(RelaySttStreamClientTest, EveryEndOfTheConnectionIsReportedOnceWithTheReasonItReallyHad) {
  using enum SttCloseReason;
  // A bare drop, with no aboutToClose before it, is logged as code 0 and abnormal although the
  // socket reads 1000. Limits are pinned from both sides: 59999 ms without an open reports nothing
  // and 60000 ms reports abnormal; after our close, 1999 ms reports nothing and 2000 ms reports
  // normal. A report made by that 2 s guard writes no close line, hence nullptr beside {normal}.
  // Waits after a report check that no timer reports a second time.
  const EndRow rows[] = {
      {"relay closes with 4003",
       {{Step::connect}, {Step::connected}, {Step::peerClose, 4003}, {Step::disconnected}},
       {upstreamQuota},
       "STT stream closed (code=4003, reason=upstreamQuota)"},
      {"relay closes with 1008",
       {{Step::connect}, {Step::connected}, {Step::peerClose, 1008}, {Step::disconnected}},
       {authRejected},
       "STT stream closed (code=1008, reason=authRejected)"},
      {"relay closes with 1001",
       {{Step::connect}, {Step::connected}, {Step::peerClose, 1001}, {Step::disconnected}},
       {abnormal},
       "STT stream closed (code=1001, reason=abnormal)"},
      {"drop without a close frame (the socket still reads 1000)",
       {{Step::connect}, {Step::connected}, {Step::error}, {Step::disconnected}, {Step::wait, 3000}},
       {abnormal},
       "STT stream closed (code=0, reason=abnormal)"},
      {"handshake refused or TLS failure: the error ends it at once",
       {{Step::connect}, {Step::error}, {Step::disconnected}, {Step::wait, 60000}},
       {abnormal},
       "STT stream closed (code=0, reason=abnormal)"},
      {"no open within 60 s",
       {{Step::connect}, {Step::wait, 59999}, {Step::connected}},
       {},
       nullptr},
      {"no open within 60 s, then the limit",
       {{Step::connect}, {Step::wait, 60000}, {Step::connected}, {Step::disconnected}},
       {abnormal},
       "STT stream closed (code=0, reason=abnormal)"},
      {"our close, socket drops at once",
       {{Step::connect}, {Step::connected}, {Step::close}, {Step::aboutToClose}, {Step::disconnected},
        {Step::wait, 2000}},
       {normal},
       "STT stream closed (code=1000, reason=normal)"},
      {"our close unanswered: normal after 2.0 s, not before",
       {{Step::connect}, {Step::connected}, {Step::close}, {Step::wait, 1999}},
       {},
       nullptr},
      {"our close unanswered, then the guard",
       {{Step::connect}, {Step::connected}, {Step::close}, {Step::wait, 2000}, {Step::disconnected}},
       {normal},
       nullptr},
      {"the relay's close frame before ours keeps its code",
       {{Step::connect}, {Step::connected}, {Step::peerClose, 4001}, {Step::close}, {Step::disconnected}},
       {maxDuration},
       "STT stream closed (code=4001, reason=maxDuration)"},
      {"our close during the handshake, then the socket's error",
       {{Step::connect}, {Step::close}, {Step::error}, {Step::wait, 2000}},
       {normal},
       "STT stream closed (code=1000, reason=normal)"},
      {"close before connect: normal after the guard",
       {{Step::close}, {Step::wait, 2000}},
       {normal},
       nullptr},
      {"abort, then the relay closes: never reported",
       {{Step::connect}, {Step::connected}, {Step::abort}, {Step::peerClose, 4003}, {Step::disconnected},
        {Step::wait, 60000}},
       {},
       nullptr},
  };
  for (const EndRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Replaced before make(), so the previous row's connection marks its own record and this row
    // starts with `destroyed` false.
    socket = std::make_shared<ScriptedSttConnectionLog>();
    closes.clear();
    log.clear();
    make();
    for (const Step& step : row.steps) {
      // After the end the client has dropped the connection: the socket's late events cannot reach it.
      const bool live = !socket->destroyed;
      switch (step.kind) {
        case Step::connect: ASSERT_FALSE(connect()); break;
        case Step::connected: if (live) wire->connected(); break;
        case Step::peerClose:
          // Set before the event, so the handler already finds the code when it asks the socket.
          socket->closeCode = step.value;
          if (live) wire->aboutToClose();
          break;
        case Step::aboutToClose: if (live) wire->aboutToClose(); break;
        case Step::disconnected: if (live) wire->disconnected(); break;
        case Step::error: if (live) wire->error(QStringLiteral("Connection refused")); break;
        case Step::close: client->close(); break;
        case Step::abort: client->abort(); break;
        case Step::wait: scheduler.advance(std::chrono::milliseconds(step.value)); break;
      }
    }
    EXPECT_EQ(closes, row.reported);
    const QStringList closeLines = infoLines().filter("STT stream closed");
    if (row.logLine) {
      EXPECT_EQ(closeLines, QStringList{QString::fromUtf8(row.logLine)});
    } else {
      EXPECT_TRUE(closeLines.isEmpty()) << closeLines.join('|').toStdString();
    }
    if (!row.reported.empty()) {
      EXPECT_TRUE(socket->destroyed);  // the end drops the connection
      // All rows share one scheduler, so a timer left pending by an earlier row's client would be
      // counted here as well.
      EXPECT_EQ(scheduler.pendingCount(), 0u);
    }
  }
}

TEST_F(RelaySttStreamClientTest, AbortIsLoggedAndDropsTheConnection) {
  ASSERT_FALSE(connect());
  wire->connected();
  client->abort();
  EXPECT_TRUE(infoLines().contains("STT stream aborted (no eos)"));
  EXPECT_GE(socket->aborts, 1);
  EXPECT_TRUE(socket->destroyed);
  // Unlike close(), an abort ends the client without a report to onClose.
  EXPECT_TRUE(closes.empty());
}

TEST_F(RelaySttStreamClientTest, TheOwnerMayDestroyTheClientFromItsCallbacks) {
  // A client whose owner drops it when it reports its end.
  const auto selfDestroying = [this] {
    client = std::make_unique<RelaySttStreamClient>(
        std::make_unique<ScriptedSttConnection>(socket), scheduler,
        RelaySttStreamClient::Callbacks{.onOpen = {},
                                        .onFrame = {},
                                        .onClose =
                                            [this](SttCloseReason reason) {
                                              // Recorded before the reset: destroying the client
                                              // may destroy this lambda too, and with it the
                                              // captured `this`.
                                              closes.push_back(reason);
                                              client.reset();
                                            }},
        log);
  };
  // From onClose inside the close timer's action.
  selfDestroying();
  ASSERT_FALSE(connect());
  // The scripted close() reports nothing by default, so the end comes from the 2 s timer, and the
  // client is destroyed while that timer's action is still running.
  client->close();
  scheduler.advance(2s);
  EXPECT_EQ(closes, std::vector<SttCloseReason>{SttCloseReason::normal});
  EXPECT_FALSE(client);

  // From onClose inside close() itself, when the socket reports the end before close() returns.
  socket = std::make_shared<ScriptedSttConnectionLog>();
  // Now the connection raises disconnected inside its close(), so the client is destroyed with
  // both its own close() and the connection's still on the stack.
  socket->closeDisconnectsAtOnce = true;
  selfDestroying();
  ASSERT_FALSE(connect());
  client->close();
  EXPECT_FALSE(client);
  EXPECT_EQ(closes, (std::vector<SttCloseReason>{SttCloseReason::normal, SttCloseReason::normal}));

  // From onFrame.
  socket = std::make_shared<ScriptedSttConnectionLog>();
  auto connection = std::make_unique<ScriptedSttConnection>(socket);
  ScriptedSttConnection* events = connection.get();
  client = std::make_unique<RelaySttStreamClient>(
      std::move(connection), scheduler,
      RelaySttStreamClient::Callbacks{
          .onOpen = {}, .onFrame = [this](const SttInboundFrame&) { client.reset(); }, .onClose = {}},
      log);
  ASSERT_FALSE(connect());
  events->connected();
  // The scripted connection runs a copy of the handler and touches nothing of itself afterwards,
  // so it can be destroyed in the middle of this call.
  events->textMessage(R"({"text":"bye"})");
  EXPECT_FALSE(client);
  EXPECT_TRUE(socket->destroyed);
}

}  // namespace
}  // namespace sorvane::online
