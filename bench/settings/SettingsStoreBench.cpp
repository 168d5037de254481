// Settings store costs on the calling thread, with a store the size of a full one (20 history records of 8 kB:
// about 160 kB on disk):
//   BM_MemoryStoreWrite    a small setting written to the in-memory store (the reference);
//   BM_FileStoreWrite      the same write to the file store (the disk write happens on its writer thread);
//   BM_FileStoreHistoryWrite  the history record list written to the file store, as after each dictation;
//   BM_FileStoreReadDuringWrites  a read while another thread keeps writing; counters: the longest read (µs);
//   BM_FileStoreSynchronize  a write followed by synchronize(): what the writer thread pays per flush;
//   BM_SettingsPaneSliderStep  one step of a slider dragged in the built Transcription pane over the file store
//                          (offscreen): the control, its handler, the store write and the pane's re-evaluation.
//                          Goal: at most 0.1 of a 60 Hz frame (1.67 ms).
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/FileUserDefaults.h"
#include "src/core/UsageDashboardService.h"
#include "src/ui/settings/TranscriptionSettingsView.h"
#include "platform/fake/FakeDisplays.h"
#include "platform/fake/FakeLoginItems.h"
#include "platform/fake/FakePermissionProbe.h"
#include "platform/fake/FakeSettingsPanelOpener.h"
#include "platform/fake/ManualScheduler.h"

#include <QApplication>
#include <QSlider>

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using sorvane::platform::FileUserDefaults;
using sorvane::platform::MemoryUserDefaults;
using sorvane::platform::UserDefaults;

QByteArray historyList() { return QByteArray(20 * 8000, 'x'); }

void fill(UserDefaults& store) {
  store.setData("transcriptionHistory.records", historyList());
  for (int i = 0; i < 40; ++i) store.setString(QString("settings.key%1").arg(i), "value");
}

struct FileStore {
  QTemporaryDir dir;
  std::unique_ptr<FileUserDefaults> store =
      std::make_unique<FileUserDefaults>(dir.filePath("sorvane-dictation/defaults.json"), [](const QString&) {});
  FileStore() {
    fill(*store);
    store->synchronize();
  }
};

void BM_MemoryStoreWrite(benchmark::State& state) {
  MemoryUserDefaults store;
  fill(store);
  qint64 i = 0;
  for (auto _ : state) store.setInteger("settings.livePreviewUpdateIntervalMs", ++i);
}
BENCHMARK(BM_MemoryStoreWrite);

void BM_FileStoreWrite(benchmark::State& state) {
  FileStore f;
  qint64 i = 0;
  for (auto _ : state) f.store->setInteger("settings.livePreviewUpdateIntervalMs", ++i);
}
BENCHMARK(BM_FileStoreWrite);

void BM_FileStoreHistoryWrite(benchmark::State& state) {
  FileStore f;
  QByteArray list = historyList();
  for (auto _ : state) {
    list[0] = static_cast<char>('a' + (list[0] - 'a' + 1) % 26);
    f.store->setData("transcriptionHistory.records", list);
  }
}
BENCHMARK(BM_FileStoreHistoryWrite);

void BM_FileStoreReadDuringWrites(benchmark::State& state) {
  FileStore f;
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    QByteArray list = historyList();
    for (char c = 'a'; !stop; c = c == 'z' ? 'a' : c + 1) {
      list[0] = c;
      f.store->setData("transcriptionHistory.records", list);
    }
  });
  double longest = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(f.store->boolValue("settings.showInDock"));
    longest = std::max(longest, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
  }
  stop = true;
  writer.join();
  state.counters["longest_read_us"] = longest;
}
BENCHMARK(BM_FileStoreReadDuringWrites);

void BM_FileStoreSynchronize(benchmark::State& state) {
  FileStore f;
  qint64 i = 0;
  for (auto _ : state) {
    f.store->setInteger("settings.livePreviewUpdateIntervalMs", ++i);
    f.store->synchronize();
  }
}
BENCHMARK(BM_FileStoreSynchronize)->Unit(benchmark::kMillisecond);

}  // namespace

void BM_SettingsPaneSliderStep(benchmark::State& state) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "settings_store_bench";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  FileStore f;
  sorvane::UsageDashboardService dashboard(f.dir.filePath("usage-stats.json"));
  sorvane::platform::FakeDisplays displays;
  sorvane::platform::FakePermissionProbe probe;
  sorvane::platform::FakeSettingsPanelOpener panels;
  sorvane::platform::FakeLoginItems loginItems;
  sorvane::platform::ManualScheduler scheduler;
  const sorvane::SettingsServices services{*f.store, dashboard, displays,
                                           [] { return std::optional<QString>(QString(64, 'a')); },
                                           sorvane::delivery::PermissionService::Platform{probe, panels, loginItems,
                                                                                          scheduler}};
  sorvane::SettingsState settingsState;
  sorvane::TranscriptionSettingsView pane(settingsState, services, nullptr);
  pane.resize(520, 900);
  pane.show();
  auto* slider = pane.findChild<QSlider*>("LivePreviewIntervalSlider");
  int step = 0;
  for (auto _ : state) slider->setValue(1 + (++step % 20));
  f.store->synchronize();
}
BENCHMARK(BM_SettingsPaneSliderStep);

BENCHMARK_MAIN();
