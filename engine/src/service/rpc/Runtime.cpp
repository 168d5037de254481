/*
 * Starts the I/O threads on construction and shuts all three executors down in a fixed order.
 */
#include "service/rpc/Runtime.h"

#include <algorithm>

namespace parlet::rpc {
namespace {
constexpr unsigned kDefaultBlockingThreads = 16;
constexpr unsigned kDefaultAudioThreads = 4;
}

Runtime::Runtime(unsigned io_threads, unsigned blocking_threads, unsigned audio_threads)
    : io_work_(asio::make_work_guard(io_)),
      blocking_(blocking_threads != 0 ? blocking_threads : kDefaultBlockingThreads),
      audio_(audio_threads != 0 ? audio_threads : kDefaultAudioThreads) {
  // hardware_concurrency() may return 0 when the count is unknown; at least one thread must run
  // the context.
  if (io_threads == 0) io_threads = std::max(1u, std::thread::hardware_concurrency());
  io_threads_.reserve(io_threads);
  for (unsigned i = 0; i < io_threads; ++i) io_threads_.emplace_back([this] { io_.run(); });
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
  if (stopped_) return;
  stopped_ = true;
  io_work_.reset();
  blocking_.stop();
  audio_.stop();
  io_.stop();
  for (auto& thread : io_threads_)
    if (thread.joinable()) thread.join();
  // Waits for tasks already running; a completion they post now stays unrun, since the I/O context
  // has stopped.
  blocking_.join();
  audio_.join();
}

}  // namespace parlet::rpc
