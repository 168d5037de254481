// The online engine's stream path against a bare QWebSocket, both talking to the same loopback relay
// (fake_relay.py, TLS) in the same run, rounds taken in turn:
//   block      one 0.1 s block from OnlineSpeechEngine::sendAudio() to the wire and the relay's answer frame to the
//              event handler, against the block converted, sent with sendBinaryMessage() and the answer read as JSON
//              from textMessageReceived; median per block;
//   reconnect  from the relay's 4001 close until audio kept meanwhile is on the new socket (seen by the relay's
//              answer to it), against opening a socket and sending the same block on it; median per reconnect.
// Goals: block at most 1.3 times the bare path, reconnect at most 1.2 times.
//
//   relay_bench [rounds, default 5]

#include "FakeRelay.h"

#include "platform/QtScheduler.h"
#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"
#include "src/online/OnlineSpeechEngine.h"
#include "src/online/RelayRequest.h"
#include "src/online/SttStreamWire.h"
#include "src/online/WebSocketSttConnection.h"

#include "RelayBenchSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace sorvane;
using namespace sorvane::online;
using namespace sorvane::bench;
using Clock = std::chrono::steady_clock;
using test::FakeRelay;

const QString kStreamPath = QStringLiteral("/v1/speechmatics/stream");
const QString kTicket = QStringLiteral("bench-ticket");
const QString kAnswer = QStringLiteral(R"({"text":"partial","is_final":false})");
constexpr int kBlockSamples = 1600;  // 0.1 s
constexpr int kBlockBytes = 2 * kBlockSamples;
constexpr int kBlocksPerRound = 100;
constexpr int kReconnectsPerRound = 5;

// The relay answers each block of a connection with one frame.
QJsonObject answeringScript(int blocks) {
  QJsonArray steps;
  for (int k = 1; k <= blocks; ++k) steps.append(QJsonObject{{"at", k * kBlockBytes}, {"send", kAnswer}});
  return {{"steps", steps}};
}

// A ticket that needs no request, handed over from the event loop as the ticket service does.
class BenchTicket final : public SttTicketSource {
 public:
  void requestTicket(std::function<void(RelayAuthService::TicketResult)> done) override {
    QTimer::singleShot(0, [done = std::move(done)] { done(kTicket); });
  }
  void invalidate() override {}
};

// The product's connection, reporting when the peer begins to close it.
class ClockedConnection final : public SttStreamConnection {
 public:
  explicit ClockedConnection(std::function<void()> closing) : closing_(std::move(closing)) {}
  void setHandlers(Handlers handlers) override {
    auto aboutToClose = handlers.aboutToClose;
    handlers.aboutToClose = [closing = closing_, aboutToClose] {
      closing();
      if (aboutToClose) aboutToClose();
    };
    inner_.setHandlers(std::move(handlers));
  }
  void open(const QNetworkRequest& request) override { inner_.open(request); }
  std::optional<QString> sendBinary(const QByteArray& message) override { return inner_.sendBinary(message); }
  std::optional<QString> sendText(const QString& message) override { return inner_.sendText(message); }
  void close() override { inner_.close(); }
  void abort() override { inner_.abort(); }
  int closeCode() const override { return inner_.closeCode(); }

 private:
  std::function<void()> closing_;
  WebSocketSttConnection inner_;
};

class Bench {
 public:
  Bench()
      : info_({{"RelayClientId", relay_.identity().clientId}, {"RelayBaseHost", relay_.host()}}),
        config_(info_, RelaySecrets{relay_.identity().salt, relay_.identity().authKey}, log_),
        engine_(config_, tickets_, scheduler_,
                [this] { return std::make_unique<ClockedConnection>([this] { closedAt_ = Clock::now(); }); }, log_) {
    qputenv("SORVANE_RELAY_CA_FILE", relay_.caFile().toLocal8Bit());
  }

  static FakeRelay::Identity identity() {
    FakeRelay::Identity id;
    id.grantedTickets = {kTicket};
    return id;
  }

  // Round trips of kBlocksPerRound blocks through the online engine.
  bool engineBlocks(std::vector<double>& out) {
    relay_.script(kStreamPath, answeringScript(kBlocksPerRound));
    if (!openEngineStream()) return false;
    for (int k = 1; k <= kBlocksPerRound; ++k) {
      const auto start = Clock::now();
      engine_.sendAudio(block_);
      if (!spinUntil([&] { return partials_ == k; })) return false;
      out.push_back(microseconds(Clock::now() - start));
    }
    engine_.finishStreaming();
    return QCoro::waitFor(engine_.waitForCompletion()).has_value();
  }

  // The same round trips on a bare socket.
  bool bareBlocks(std::vector<double>& out) {
    relay_.script(kStreamPath, answeringScript(kBlocksPerRound));
    int answers = 0;
    auto socket = openBareSocket(answers);
    if (!socket) return false;
    for (int k = 1; k <= kBlocksPerRound; ++k) {
      const auto start = Clock::now();
      for (const QByteArray& message : pcm16Frames(block_)) socket->sendBinaryMessage(message);
      if (!spinUntil([&] { return answers == k; })) return false;
      out.push_back(microseconds(Clock::now() - start));
    }
    socket->close();
    return true;
  }

  // From the relay's 4001 close until the block kept during the reconnect is answered on the new socket.
  bool engineReconnect(std::vector<double>& out) {
    relay_.script(kStreamPath, {{"steps", QJsonArray{QJsonObject{{"at", kBlockBytes}, {"close", 4001}}}}});
    relay_.script(kStreamPath, answeringScript(1));
    closedAt_.reset();
    if (!openEngineStream()) return false;
    engine_.sendAudio(block_);  // the relay closes after it
    if (!spinUntil([&] { return reconnecting_ == 1; })) return false;
    engine_.sendAudio(block_);  // kept until the new socket opens
    if (!spinUntil([&] { return partials_ == 1; }) || !closedAt_) return false;
    out.push_back(microseconds(Clock::now() - *closedAt_));
    engine_.abortStreaming();
    return true;
  }

  // Opening a socket and sending the block on it, until it is answered.
  bool bareReconnect(std::vector<double>& out) {
    relay_.script(kStreamPath, answeringScript(1));
    int answers = 0;
    const auto start = Clock::now();
    auto socket = openBareSocket(answers);
    if (!socket) return false;
    for (const QByteArray& message : pcm16Frames(block_)) socket->sendBinaryMessage(message);
    if (!spinUntil([&] { return answers == 1; })) return false;
    out.push_back(microseconds(Clock::now() - start));
    socket->abort();
    return true;
  }

 private:
  bool openEngineStream() {
    partials_ = 0;
    reconnecting_ = 0;
    (void)engine_.startStreaming(0, SttStreamOptions{}, [this](const EngineStreamEvent& event) {
      if (std::holds_alternative<EngineStreamEvent::Partial>(event.value)) ++partials_;
      if (event == EngineStreamEvent{EngineNotice{EngineNotice::Kind::reconnecting}}) ++reconnecting_;
    });
    // Open once the relay has logged the connection and the client has drained its (empty) buffer.
    const size_t connections = openCount();
    if (!spinUntil([&] { return openCount() > connections; })) return false;
    for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    return true;
  }

  size_t openCount() const {
    size_t opened = 0;
    for (const QJsonObject& event : relay_.streamEvents())
      opened += event.value("kind").toString() == QLatin1String("open");
    return opened;
  }

  std::unique_ptr<QWebSocket> openBareSocket(int& answers) {
    auto socket = std::make_unique<QWebSocket>();
    socket->setSslConfiguration(RelayRequest::tlsConfiguration());
    QObject::connect(socket.get(), &QWebSocket::textMessageReceived, [&answers](const QString& text) {
      const QJsonObject frame = QJsonDocument::fromJson(text.toUtf8()).object();
      if (frame.value("text").isString() && !frame.value("is_final").toBool()) ++answers;
    });
    bool connected = false;
    QObject::connect(socket.get(), &QWebSocket::connected, [&connected] { connected = true; });
    QNetworkRequest request(config_.streamUrl());
    request.setRawHeader("Authorization", "Bearer " + kTicket.toUtf8());
    request.setRawHeader("X-Client-Id", config_.clientId().toUtf8());
    request.setRawHeader("X-Audio-Sample-Rate", "16000");
    request.setRawHeader("X-Audio-Encoding", "LINEAR16");
    socket->open(request);
    if (!spinUntil([&] { return connected; })) return nullptr;
    return socket;
  }

  FakeRelay relay_{identity()};
  platform::FakeBundleInfo info_;
  platform::FakeSystemLog log_;
  RelayConfig config_;
  BenchTicket tickets_;
  platform::QtScheduler scheduler_;
  OnlineSpeechEngine engine_;
  std::vector<float> block_ = std::vector<float>(kBlockSamples, 0.25f);
  int partials_ = 0;
  int reconnecting_ = 0;
  std::optional<Clock::time_point> closedAt_;
};

void report(const char* name, const std::vector<double>& ours, const std::vector<double>& bare, double goal) {
  const double m = median(ours), b = median(bare);
  const double ratio = b > 0 ? m / b : 0;
  std::printf("%-10s engine median %9.1f us  bare %9.1f us  = %.3fx (goal <= %.1fx, %zu samples)  %s\n", name, m, b,
              ratio, goal, ours.size(), ratio <= goal ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const double loadBefore = loadAverage();
  auto bench = std::make_unique<Bench>();
  std::vector<double> engineBlock, bareBlock, engineReconnect, bareReconnect;
  for (int round = 0; round < rounds; ++round) {
    bool ok = bench->bareBlocks(bareBlock) && bench->engineBlocks(engineBlock);
    for (int i = 0; ok && i < kReconnectsPerRound; ++i)
      ok = bench->bareReconnect(bareReconnect) && bench->engineReconnect(engineReconnect);
    if (!ok) {
      std::fprintf(stderr, "round %d did not complete\n", round + 1);
      return 1;
    }
  }
  report("block", engineBlock, bareBlock, 1.3);
  report("reconnect", engineReconnect, bareReconnect, 1.2);
  std::printf("load average (1 min): %.2f before, %.2f after\n", loadBefore, loadAverage());
  return 0;
}
