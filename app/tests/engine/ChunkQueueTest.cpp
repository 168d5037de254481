// The stream's audio queue: order, finish versus close versus interrupt, and appends from other threads.
#include "src/engine/ChunkQueue.h"

#include <gtest/gtest.h>

#include <thread>

namespace sorvane::engine {
namespace {

TEST(ChunkQueue, FinishHandsOutWhatIsQueuedThenEnds) {
  ChunkQueue q;
  EXPECT_TRUE(q.append({1.0f}));
  EXPECT_TRUE(q.append({}));
  q.finish();
  EXPECT_FALSE(q.append({3.0f}));
  EXPECT_EQ(q.take(), AudioSamples{1.0f});
  EXPECT_EQ(q.take(), AudioSamples{});  // an empty chunk is a chunk
  EXPECT_EQ(q.take(), std::nullopt);
  q.finish();  // twice: nothing changes
  EXPECT_EQ(q.take(), std::nullopt);
}

TEST(ChunkQueue, CloseDropsEverythingAndWakesTheReader) {
  ChunkQueue q;
  std::optional<AudioSamples> got = AudioSamples{9.0f};
  std::thread reader([&] { got = q.take(); });
  q.close();
  reader.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_FALSE(q.append({1.0f}));
}

// A broken call's writer is woken without ending the queue: what it holds and what comes meanwhile wait for the
// next call.
TEST(ChunkQueue, InterruptWakesTheReaderAndKeepsTheChunksForTheNextOne) {
  ChunkQueue q;
  std::optional<AudioSamples> got = AudioSamples{9.0f};
  std::thread reader([&] { got = q.take(); });
  q.interrupt();
  reader.join();
  EXPECT_EQ(got, std::nullopt);
  EXPECT_TRUE(q.append({1.0f}));
  EXPECT_EQ(q.take(), std::nullopt) << "interrupted until resumed";
  q.resume();
  EXPECT_FALSE(q.isFinished());
  EXPECT_EQ(q.take(), AudioSamples{1.0f});
}

TEST(ChunkQueue, ConcurrentAppendsAllArriveInEachWritersOrder) {
  ChunkQueue q;
  constexpr int kPerWriter = 2000;
  std::vector<std::thread> writers;
  for (int w = 0; w < 3; ++w)
    writers.emplace_back([&, w] {
      for (int i = 0; i < kPerWriter; ++i) q.append({static_cast<float>(w), static_cast<float>(i)});
    });
  for (auto& t : writers) t.join();
  q.finish();
  std::vector<int> next(3, 0);
  int count = 0;
  while (auto c = q.take()) {
    const int w = static_cast<int>((*c)[0]);
    EXPECT_EQ(static_cast<int>((*c)[1]), next[w]++);
    ++count;
  }
  EXPECT_EQ(count, 3 * kPerWriter);
}

}  // namespace
}  // namespace sorvane::engine
