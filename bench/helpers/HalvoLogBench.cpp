// HalvoLog on the issuing thread.
//
//   BM_BareLoadAndBranch / BM_SuppressedDebugStatement
//     A DEBUG statement while the mask lets only errors and warnings through, against the least any level test
//     costs: a relaxed load of a global and a branch. Goal: at most 1.2 times the bare test.
//   BM_SystemLogWrite / BM_IssuedInfoStatement
//     An INFO statement that is issued (stamped and queued; the delivery thread writes it), against writing the
//     same line to the same system log synchronously. Goal: at most 0.5 times the synchronous write.
//     Statements are timed in batches of 1000; the queue is drained between batches, outside the timing, so the
//     figure is the issuing thread's cost and not the delivery thread's throughput.
//
// Both logs go to journald when it runs, else to the fallback descriptor, here /dev/null.

#include "HalvoLog/HalvoLog.h"
#include "HalvoLog/SystemLogSink.h"

#include "platform/linux/JournalSystemLog.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>

#include <atomic>
#include <memory>

namespace {

std::atomic<int32_t> bareLevel{3};

void consume(int value) { benchmark::DoNotOptimize(value); }

void BM_BareLoadAndBranch(benchmark::State& state) {
  int i = 0;
  for (auto _ : state) {
    if (bareLevel.load(std::memory_order_relaxed) & halvo::kLogFlagDebug) consume(++i);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareLoadAndBranch);

void BM_SuppressedDebugStatement(benchmark::State& state) {
  ddLogLevel.store(3);
  int i = 0;
  for (auto _ : state) {
    HLogDebug(QStringLiteral("value %1").arg(++i));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SuppressedDebugStatement);

std::shared_ptr<sorvane::platform::JournalSystemLog> benchLog() {
  static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return std::make_shared<sorvane::platform::JournalSystemLog>("halvo_log_bench", true, devNull);
}

constexpr int kBatch = 1000;

void BM_SystemLogWrite(benchmark::State& state) {
  const auto log = benchLog();
  const QString line = QStringLiteral(
      "2025/01/31 09:05:07:042 [INFO] [main] [HalvoLogBench.cpp:70 BM_IssuedInfoStatement] Load '.plist' file.");
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      log->write(sorvane::platform::LogLevel::Info, halvo::SystemLogSink::kSubsystem,
                 halvo::SystemLogSink::kStatementCategory, line);
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_SystemLogWrite);

void BM_IssuedInfoStatement(benchmark::State& state) {
  halvo::HalvoLogger::setupAppleSystemLogger(UINT64_MAX);
  halvo::SystemLogSink::sharedInstance()->setSystemLog(benchLog());
  ddLogLevel.store(7);
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) HLogInfo("Load '.plist' file.");
    state.PauseTiming();
    halvo::HalvoLogger::flush();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
  ddLogLevel.store(3);
}
BENCHMARK(BM_IssuedInfoStatement);

}  // namespace

BENCHMARK_MAIN();
