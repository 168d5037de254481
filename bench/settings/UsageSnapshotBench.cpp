// Usage tab costs on the main thread, over a dashboard holding full statistics (50 applications, 56 days):
//   BM_UsageSnapshot               one UsageDashboardService::snapshot() with nothing else running (the reference);
//   BM_UsageSnapshotDuringRecords  the same while another thread calls record() in a loop, as a dictation ending
//                                  records while the tab recomputes at the state change; counters: the longest
//                                  snapshot (µs). Goal: at most twice BM_UsageSnapshot. record() holds the lock only
//                                  to update the figures (it encodes them after, the file write is its writer
//                                  thread's) and snapshot() only to copy what it ranks and counts;
//   BM_UsageRecord                 one record() alone (day keys, update, encoding, post to the writer, debug line);
//   BM_UsagePaneRebuild            the built Usage pane (offscreen) computing its content anew at one write of the
//                                  window state's picker flag: snapshot, texts and widgets.
#include "src/core/UsageDashboardService.h"
#include "src/ui/settings/SettingsState.h"
#include "src/ui/settings/UsageSettingsView.h"
#include "platform/fake/MemoryUserDefaults.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using sorvane::UsageDashboardService;

// A dashboard over a temporary usage-stats.json with 50 applications and the last 56 days, each with characters.
struct FullDashboard {
  FullDashboard() {
    const QString path = folder.filePath(QStringLiteral("usage-stats.json"));
    QJsonObject apps;
    for (int app = 0; app < UsageDashboardService::kMaxApps; ++app) {
      apps.insert(QStringLiteral("Application number %1").arg(app), 1000 + app);
    }
    QJsonObject days;
    const QDate today = QDate::currentDate();
    for (int day = 0; day < UsageDashboardService::kDaysKept; ++day) {
      days.insert(today.addDays(-day).toString(QStringLiteral("yyyy-MM-dd")), 500 + day);
    }
    const QJsonObject stats{{"totalCharacters", 100000}, {"totalAudioDurationMs", 4000000},
                            {"totalSessions", 900},      {"charactersByApp", apps},
                            {"lastUsageDate", today.toString(QStringLiteral("yyyy-MM-dd"))},
                            {"currentStreakDays", 56},   {"dailyCharacters", days}};
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(stats).toJson()) < 0) std::abort();
    file.close();
    service = std::make_unique<UsageDashboardService>(path);
    if (service->stats().dailyCharacters.size() != UsageDashboardService::kDaysKept) std::abort();
  }
  QTemporaryDir folder;
  std::unique_ptr<UsageDashboardService> service;
};

void BM_UsageSnapshot(benchmark::State& state) {
  FullDashboard d;
  for (auto _ : state) benchmark::DoNotOptimize(d.service->snapshot());
}
BENCHMARK(BM_UsageSnapshot);

void BM_UsageSnapshotDuringRecords(benchmark::State& state) {
  FullDashboard d;
  std::atomic<bool> stop{false};
  std::thread recorder([&] {
    for (int i = 0; !stop; ++i) d.service->record(40, 3000, QStringLiteral("Application number %1").arg(i % 50));
  });
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(d.service->snapshot());
    longest = std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  stop = true;
  recorder.join();
  d.service->flush();
  state.counters["longest_us"] = longest;
}
BENCHMARK(BM_UsageSnapshotDuringRecords)->UseRealTime();

void BM_UsageRecord(benchmark::State& state) {
  FullDashboard d;
  int i = 0;
  for (auto _ : state) d.service->record(40, 3000, QStringLiteral("Application number %1").arg(++i % 50));
  d.service->flush();
}
BENCHMARK(BM_UsageRecord);

void BM_UsagePaneRebuild(benchmark::State& state) {
  FullDashboard d;
  sorvane::platform::MemoryUserDefaults defaults;
  sorvane::SettingsState settingsState;
  sorvane::UsageSettingsView pane(*d.service, settingsState, defaults);
  pane.resize(520, 900);
  pane.show();
  for (auto _ : state) settingsState.setPickerDisabled(false);
}
BENCHMARK(BM_UsagePaneRebuild);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
