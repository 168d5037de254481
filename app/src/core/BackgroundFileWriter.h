#pragma once
// Puts the latest contents of one file on disk from its own thread, so the thread that changes the data never
// waits for the disk. post() hands over the bytes and returns at once; bytes posted while a write runs replace
// each other, and only the newest reach the file. flush() waits until everything posted has been written, and
// flushFor() at most a given time; the destructor flushes before it stops the thread.
//
// The write itself is the caller's function (for example JSONFileStore::write), called on the writer thread only.
//
// Thread-safety: post() and flush() from any thread.

#include <QByteArray>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace sorvane {

class BackgroundFileWriter {
 public:
  using Write = std::function<void(const QByteArray& bytes)>;

  explicit BackgroundFileWriter(Write write);
  ~BackgroundFileWriter();
  BackgroundFileWriter(const BackgroundFileWriter&) = delete;
  BackgroundFileWriter& operator=(const BackgroundFileWriter&) = delete;

  void post(QByteArray bytes);
  void flush();
  // True when everything posted was written within `timeout`.
  bool flushFor(std::chrono::milliseconds timeout);

 private:
  void run();

  Write write_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::optional<QByteArray> pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace sorvane
