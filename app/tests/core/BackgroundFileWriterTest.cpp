// The background writer: the poster never waits for a write in progress, only the newest of the bytes posted
// meanwhile is written, and flush() and the destructor wait for what is pending.

#include "src/core/BackgroundFileWriter.h"

#include <gtest/gtest.h>

#include <mutex>
#include <semaphore>
#include <vector>

namespace sorvane {
namespace {

TEST(BackgroundFileWriterTest, NewestBytesWinWhileAWriteIsInProgress) {
  std::binary_semaphore inFirstWrite{0};
  std::binary_semaphore release{0};
  std::mutex mutex;
  std::vector<QByteArray> written;
  {
    BackgroundFileWriter writer([&](const QByteArray& bytes) {
      bool first = false;
      {
        std::lock_guard lock(mutex);
        first = written.empty();
        written.push_back(bytes);
      }
      if (first) {
        inFirstWrite.release();
        release.acquire();
      }
    });
    writer.post("a");
    inFirstWrite.acquire();  // "a" is being written and holds the writer
    writer.post("b");        // returns although the writer is busy
    writer.post("c");
    release.release();
    writer.flush();
    {
      std::lock_guard lock(mutex);
      EXPECT_EQ(written, (std::vector<QByteArray>{"a", "c"}));
    }
    writer.post("d");
  }  // the destructor writes what is pending
  EXPECT_EQ(written, (std::vector<QByteArray>{"a", "c", "d"}));
}

TEST(BackgroundFileWriterTest, FlushWithNothingPostedReturns) {
  int writes = 0;
  BackgroundFileWriter writer([&](const QByteArray&) { ++writes; });
  writer.flush();
  EXPECT_TRUE(writer.flushFor(std::chrono::milliseconds(0)));
  EXPECT_EQ(writes, 0);
}

TEST(BackgroundFileWriterTest, ABoundedFlushGivesUpOnAStuckWriteAndSucceedsOnceItEnds) {
  std::binary_semaphore inWrite{0};
  std::binary_semaphore release{0};
  BackgroundFileWriter writer([&](const QByteArray&) {
    inWrite.release();
    release.acquire();
  });
  writer.post("a");
  inWrite.acquire();
  EXPECT_FALSE(writer.flushFor(std::chrono::milliseconds(50)));
  release.release();
  EXPECT_TRUE(writer.flushFor(std::chrono::seconds(10)));
}

}  // namespace
}  // namespace sorvane
