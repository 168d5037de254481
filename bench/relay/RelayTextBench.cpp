// The relay's text calls against their bare equivalents, in the same run, rounds taken in turn:
//   correct  RelayLLMCorrectionService::correct() with a cached ticket, against a bare QNetworkAccessManager POST of
//            the same body with the same headers to the same loopback relay (fake_relay.py, TLS); median per call;
//   append   RelayUsageEventReporter::appendIfAccepting() into a full 200-event queue until the file is on disk
//            (waitUntilStored), against JSONFileStore::write() of the same bytes; median per append.
// Goals: correct at most 1.1 times the bare POST (text waits on it); append at most 1.5 times the bare write, and
// far inside the 3 s shutdown bound.
//
//   relay_text_bench [rounds, default 5]

#include "FakeRelay.h"

#include "platform/fake/FakeBundleInfo.h"
#include "platform/fake/FakeSystemLog.h"
#include "platform/fake/MemoryUserDefaults.h"
#include "src/core/AppSettings.h"
#include "src/core/Clock.h"
#include "src/online/RelayAuthService.h"
#include "src/online/RelayDeviceIdentity.h"
#include "src/online/RelayLLMCorrectionService.h"
#include "src/online/RelayRequest.h"
#include "src/online/RelayUsageEventReporter.h"

#include "RelayBenchSupport.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace sorvane;
using namespace sorvane::online;
using namespace sorvane::bench;
using Clock = std::chrono::steady_clock;
using test::FakeRelay;

// Each round adds 20 samples to each correct vector, so the default five rounds give medians over
// 100 calls a side.
constexpr int kCallsPerRound = 20;
constexpr int kAppendsPerRound = 20;

// Hands auth_ a hash fixed at construction, so the identity stays the one derived from the fake
// relay's own salt and machine id for the whole run.
class BenchIdentity final : public DeviceIdentityService {
 public:
  explicit BenchIdentity(std::optional<QString> hash) : hash_(std::move(hash)) {}
  std::optional<QString> cachedUserHash() const override { return hash_; }

 private:
  std::optional<QString> hash_;
};

// Apart from the session id and the two times, the fields are constant, so events serialise to
// about the same size and the append samples stay comparable.
UsageEvent event(int n) {
  UsageEvent e;
  e.userHash = QString(64, QLatin1Char('a'));
  // The number is padded to 12 decimal digits: event(5000) gets a session id ending in
  // -000000005000.
  e.sessionId = QStringLiteral("0f8e2c1a-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
  e.startedAt = QDateTime::currentDateTimeUtc();
  e.endedAt = e.startedAt.addSecs(3);
  e.characterCount = 120;
  e.audioDurationMs = 3000;
  e.engine = QStringLiteral("speechmatics");
  e.appBundleId = QStringLiteral("org.gnome.TextEditor");
  e.appName = QStringLiteral("Text Editor");
  e.clientVersion = QStringLiteral("1.4.0 (12)");
  e.clientId = QStringLiteral("client-test");
  e.segmentCount = 2;
  e.llmProvider = QStringLiteral("onlineGemini");
  e.llmCallCount = 1;
  return e;
}

class Bench {
 public:
  // Members are built in the order they are declared, whatever the order of this list. relay_ must
  // come first because info_, config_ and identity_ read its host and identity.
  Bench()
      : info_({{QStringLiteral("RelayClientId"), relay_.identity().clientId},
               {QStringLiteral("RelayBaseHost"), relay_.host()}}),
        config_(info_, RelaySecrets{relay_.identity().salt, relay_.identity().authKey}, log_),
        identity_(RelayDeviceIdentity::userHash(relay_.identity().salt, relay_.identity().machineId)),
        auth_(config_, identity_, sorvane::Clock::system(), nullptr, log_),
        client_(config_, auth_, nullptr, log_),
        settings_(defaults_),
        reporter_(settings_, config_, auth_, folder_.filePath(QStringLiteral("usage-events-pending.json")), nullptr,
                  log_) {
    // Set here because relay_ now exists and has its CA file, and no request goes out before
    // warmUp().
    qputenv("SORVANE_RELAY_CA_FILE", relay_.caFile().toLocal8Bit());
    defaults_.setBool(QString::fromLatin1(SettingsKey::usageStatsConsentAsked), true);
    defaults_.setBool(QString::fromLatin1(SettingsKey::usageStatsEnabled), true);
    // Waited for after both consent settings are written and before any event is appended; the
    // append figures need a reporter that is accepting.
    QCoro::waitFor(reporter_.refreshConsent());
    request_.rawText = QString::fromUtf8("えーと、明日の会議は十時からです。よろしくお願いします。");
    request_.mode = QStringLiteral("ptt");
  }

  // Must succeed before any measured round: it fetches the ticket that bareCalls() sends and fills
  // the queue that both append measurements depend on.
  bool warmUp() {
    // The ticket, and one connection each.
    const LLMCorrectionOutcome outcome = QCoro::waitFor(client_.correct(request_, QStringLiteral("LLM correction")));
    if (!std::holds_alternative<CorrectResponse>(outcome.value)) return false;
    const RelayAuthService::TicketResult ticket = QCoro::waitFor(auth_.ticket());
    if (ticket) ticket_ = *ticket;
    std::vector<double> ignored;
    for (int i = 0; i < kAppendsPerRound; ++i) reporter_.appendIfAccepting(event(i));
    // Tops the queue up to its limit. Ids follow the current size, so a queue of 20 gets event
    // 1020 next, clear of the 0 to 19 used just above.
    while (reporter_.pending().size() < RelayUsageEventReporter::kMaxPending)
      reporter_.appendIfAccepting(event(static_cast<int>(reporter_.pending().size()) + 1000));
    // The order matters: bare calls are tried only with a ticket, their times are thrown away, and
    // the wait lets the writes queued by the appends finish before the first round times its own.
    return !ticket_.isEmpty() && bareCalls(ignored) && reporter_.waitUntilStored(std::chrono::seconds(10));
  }

  bool clientCalls(std::vector<double>& out) {
    for (int i = 0; i < kCallsPerRound; ++i) {
      // Driven by the same event-loop spin as the bare POST, so that only the calls differ.
      std::optional<LLMCorrectionOutcome> outcome;
      const auto start = Clock::now();
      // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
      // named local that outlives the task; a temporary would be gone by the time the call
      // resumes.
      auto call = [&]() -> QCoro::Task<> { outcome = co_await client_.correct(request_, QStringLiteral("LLM correction")); };
      // A QCoro task runs at once up to its first suspension, so this part of the work already
      // falls inside the measured time.
      QCoro::Task<> calling = call();
      if (!spinUntil([&] { return outcome.has_value(); })) return false;
      // The sample is stored before the outcome is checked, but a wrong outcome makes main() stop
      // without printing figures, so it never reaches a median.
      out.push_back(microseconds(Clock::now() - start));
      if (!std::holds_alternative<CorrectResponse>(outcome->value)) return false;
    }
    return true;
  }

  bool bareCalls(std::vector<double>& out) {
    // Built once, outside the clock, so the bare figure holds no cost of building the body.
    const QByteArray body = RelayLLMCorrectionService::correctBody(request_);
    for (int i = 0; i < kCallsPerRound; ++i) {
      const auto start = Clock::now();
      // Request, TLS configuration and headers are set up inside the clock for each call, so this
      // work counts on the bare side.
      QNetworkRequest request(QUrl(QStringLiteral("https://%1/v1/llm/correct").arg(relay_.host())));
      request.setSslConfiguration(RelayRequest::tlsConfiguration());
      request.setRawHeader("Content-Type", "application/json");
      request.setRawHeader("Authorization", "Bearer " + ticket_.toUtf8());
      request.setRawHeader("X-Client-Id", config_.clientId().toUtf8());
      request.setRawHeader("X-Client-Version", config_.clientVersion().toUtf8());
      QNetworkReply* reply = bare_.post(request, body);
      if (!spinUntil([reply] { return reply->isFinished(); })) return false;
      // Reading the answer belongs to the measured time: the client likewise returns only once it
      // has a parsed response.
      const QByteArray answer = reply->readAll();
      out.push_back(microseconds(Clock::now() - start));
      const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
      reply->deleteLater();
      if (status != 200 || answer.isEmpty()) return false;
    }
    return true;
  }

  // The queue is already full, so each append leads to a file of the full size. The final size
  // check fails the round if the queue no longer holds its maximum.
  bool reporterAppends(std::vector<double>& out) {
    for (int i = 0; i < kAppendsPerRound; ++i) {
      const auto start = Clock::now();
      // next_ starts at 5000, above the warm-up ids, and runs on across rounds: five rounds use
      // 5000 to 5099, so no session id repeats.
      reporter_.appendIfAccepting(event(next_++));
      if (!reporter_.waitUntilStored(std::chrono::seconds(3))) return false;
      out.push_back(microseconds(Clock::now() - start));
    }
    return reporter_.pending().size() == RelayUsageEventReporter::kMaxPending;
  }

  // Writes into the same temporary folder as the reporter, so both sides use the same file system.
  // Turning the queue into bytes is inside the clock too, as part of the cost of storing it.
  bool bareWrites(std::vector<double>& out) {
    const QString path = folder_.filePath(QStringLiteral("bare.json"));
    for (int i = 0; i < kAppendsPerRound; ++i) {
      const auto start = Clock::now();
      store_.write(RelayUsageEventReporter::fileBytes(reporter_.pending()), path);
      out.push_back(microseconds(Clock::now() - start));
    }
    return QFile::exists(path);
  }

 private:
  // Declaration order is a dependency order: each service comes after the objects passed to it.
  // Destruction runs in reverse, so reporter_ is gone before folder_ removes the directory its
  // file lies in.
  FakeRelay relay_;
  platform::FakeBundleInfo info_;
  platform::FakeSystemLog log_;
  RelayConfig config_;
  BenchIdentity identity_;
  RelayAuthService auth_;
  RelayLLMCorrectionService client_;
  QNetworkAccessManager bare_;
  // Empty until warmUp() stores the ticket; bareCalls() sends it as the bearer token.
  QString ticket_;
  CorrectRequest request_;
  QTemporaryDir folder_;
  platform::MemoryUserDefaults defaults_;
  AppSettings settings_;
  RelayUsageEventReporter reporter_;
  JSONFileStore store_{platform::Logger(QStringLiteral("JSONFileStore"), log_)};
  int next_ = 5000;
};

// Compares the two medians, not the calls pair by pair: 1050 us against 1000 us prints 1.050x,
// which meets a goal of 1.1. A bare median of zero gives ratio 0 instead of a division by zero.
void report(const char* name, const std::vector<double>& ours, const std::vector<double>& bare, double goal) {
  const double m = median(ours), b = median(bare);
  const double ratio = b > 0 ? m / b : 0;
  std::printf("%-8s ours median %9.1f us  bare %9.1f us  = %.3fx (goal <= %.1fx, %zu samples)  %s\n", name, m, b,
              ratio, goal, ours.size(), ratio <= goal ? "met" : "MISSED");
}

}  // namespace

// The application object must exist before Bench, whose network manager and waits need it.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Text that is not a number reads as 0 and is raised to 1, so at least one round runs.
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  // Taken before Bench starts the relay, so the figure shows the machine's load without the
  // bench's own work.
  const double loadBefore = loadAverage();
  Bench bench;
  if (!bench.warmUp()) {
    std::fprintf(stderr, "warm-up did not complete\n");
    return 1;
  }
  std::vector<double> clientCall, bareCall, append, bareWrite;
  for (int round = 0; round < rounds; ++round) {
    // Bare and own calls alternate within each round, so a slow change in machine load touches
    // both sides. The first step that fails ends the run.
    if (!bench.bareCalls(bareCall) || !bench.clientCalls(clientCall) || !bench.bareWrites(bareWrite) ||
        !bench.reporterAppends(append)) {
      std::fprintf(stderr, "round %d did not complete\n", round + 1);
      return 1;
    }
  }
  report("correct", clientCall, bareCall, 1.1);
  report("append", append, bareWrite, 1.5);
  // The vector cannot be empty here: at least one round has completed, and each completed round
  // adds 20 appends.
  std::printf("append worst %.1f us (shutdown bound 3000000 us)\n", *std::max_element(append.begin(), append.end()));
  std::printf("load average (1 min): %.2f before, %.2f after\n", loadBefore, loadAverage());
  return 0;
}
