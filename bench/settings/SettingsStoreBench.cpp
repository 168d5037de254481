// Settings store costs on the calling thread, with a store the size of a full one (20 history records of 8 kB:
// about 160 kB on disk):
//   BM_MemoryStoreWrite    a small setting written to the in-memory store (the reference);
//   BM_FileStoreWrite      the same write to the file store (the disk write happens on its writer thread);
//   BM_FileStoreHistoryWrite  the history record list written to the file store, as after each dictation;
//   BM_FileStoreReadDuringWrites  a read while another thread keeps writing; counters: the longest read (µs);
//   BM_FileStoreSynchronize  a write followed by synchronize(): what the writer thread pays per flush.
#include "platform/fake/MemoryUserDefaults.h"
#include "platform/linux/FileUserDefaults.h"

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

BENCHMARK_MAIN();
